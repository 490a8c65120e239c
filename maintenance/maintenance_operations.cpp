// The maintenance popups' dialogs as the exports run them: built, the banner checked,
// (FY11) the single-instance check passed, then run modally. The export around them has
// checked the arguments and set up the call context.
#include "entry/context/multi_exec.h"
#include "entry/operations.h"
#include "maintenance/maintenance_dlg.h"

namespace inkpopup::entry {

int32_t RunMaintenanceDialogFY09(const std::u16string&) {
    maintenance::CMaintenanceDlg dialog;
    if (maintenance::CheckWastePadBanner(dialog) != 1) return -1;
    return static_cast<int32_t>(dialog.DoModal());
}

int32_t RunMaintenanceDialogFY11(const std::u16string& friendlyName, const std::u16string& wpbParam) {
    maintenance::CMaintenanceDlgFY11 dialog;
    if (maintenance::CheckWastePadBanner(dialog, wpbParam) != 1) return -1;
    // Another FY11 popup for the printer is on screen: it has been brought to the front.
    if (WastePadPopupGuard().CheckAndLock(friendlyName) != 1) return -1;
    return static_cast<int32_t>(dialog.DoModal());
}

}  // namespace inkpopup::entry
