// Module load and unload of the shared library.
#include "entry/context/app.h"
#include "entry/dbglog.h"

namespace {

// When the host loads the module: the trace decides its path, and the application object
// is made (it registers the gauge and track bar classes for the module's lifetime, so
// dialog templates can place them). Both go when the module is unloaded.
__attribute__((constructor)) void OnModuleLoad() {
    inkpopup::DbgLog();
    inkpopup::entry::TheApp();
}

}  // namespace
