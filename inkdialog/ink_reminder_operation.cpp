// The ink popup's dialog step: the export has checked its arguments, passed the
// single-instance check and set up the call context.
#include <memory>
#include <new>

#include "entry/operations.h"
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::entry {

int32_t RunInkReminderDialog(const PopupRequest* request, int32_t readInkCodes, int32_t reserved) {
    std::unique_ptr<inkdialog::CHTMLBrowseDialogDlg> dialog(new (std::nothrow)
                                                                inkdialog::CHTMLBrowseDialogDlg(win::GetActiveWindow()));
    if (!dialog) return -1;
    if (dialog->SetupView(request, readInkCodes, reserved) != 1) return -1;
    return static_cast<int32_t>(dialog->DoModal());
}

}  // namespace inkpopup::entry
