// PLACEHOLDER-UNTIL-BUILT: replaced by the set-up and view of the dialog.
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::inkdialog {

CHTMLBrowseDialogDlg::CHTMLBrowseDialogDlg(HWND parent) : CProductDialog(kInkReminderTemplate, parent) {}
CHTMLBrowseDialogDlg::~CHTMLBrowseDialogDlg() = default;
int CHTMLBrowseDialogDlg::SetupView(const PopupRequest*, int32_t, int32_t) { return 0; }
void CHTMLBrowseDialogDlg::SetCartridgeMessage() {}
void CHTMLBrowseDialogDlg::ChangeDispTcode(const std::u16string&) {}
void CHTMLBrowseDialogDlg::DoDataExchange() {}
BOOL CHTMLBrowseDialogDlg::OnInitDialog() { return CProductDialog::OnInitDialog(); }

}  // namespace inkpopup::inkdialog
