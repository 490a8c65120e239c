// Module load and unload of the shared library.
#include "entry/dbglog.h"

namespace {

// The trace decides its path when the host loads the module, before any export runs.
__attribute__((constructor)) void OnModuleLoad() { inkpopup::DbgLog(); }

}  // namespace
