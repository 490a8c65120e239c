// Process-wide state of the module's small dialog framework: the module's own instance
// handle, the current resource module (where dialog templates, bitmaps and icons are
// looked up) and the current instance handle (under which dialogs create their windows,
// so that the window classes this module registers are found).
//
// The module itself carries no resources: its own instance is not a data module, and
// every lookup on it finds nothing. Between popup calls both current handles are the
// module's own instance. Like the rest of the call context these are unlocked: the host
// runs one popup call at a time per process.
#pragma once

#include "platform/wintypes/wintypes.h"

namespace inkpopup::entry {

using win::HINSTANCE;

class CDialogFramework {
public:
    // The module's own instance handle (a fixed value, never null).
    static HINSTANCE ModuleInstance();

    static HINSTANCE ResourceHandle();  // AfxGetResourceHandle
    static void SetResourceHandle(HINSTANCE module);
    static HINSTANCE InstanceHandle();  // AfxGetInstanceHandle
    static void SetInstanceHandle(HINSTANCE instance);

    // Back to the state at module load (tests).
    static void Reset();
};

}  // namespace inkpopup::entry
