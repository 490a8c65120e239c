// The ink popup's dialog step: the export has checked its arguments, passed the
// single-instance check and set up the call context.
#include <memory>
#include <new>

#include "entry/context/multi_exec.h"
#include "entry/operations.h"
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::entry {

int32_t RunInkReminderDialog(const PopupRequest* request, int32_t readInkCodes, int32_t reserved) {
    std::unique_ptr<inkdialog::CHTMLBrowseDialogDlg> dialog(new (std::nothrow)
                                                                inkdialog::CHTMLBrowseDialogDlg(win::GetActiveWindow()));
    if (!dialog) return -1;
    if (dialog->SetupView(request, readInkCodes, reserved) != 1) return -1;
    const int32_t result = static_cast<int32_t>(dialog->DoModal());
    // The window is gone, however it ended (Esc does not take the marker off): a marker
    // left on the guard would keep the next popup of this process from being marked.
    InkPopupGuard().DetachWindow();
    return result;
}

}  // namespace inkpopup::entry
