// PLACEHOLDER-UNTIL-BUILT: replaced by the e-registration worker of the dialog.
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::inkdialog {

LRESULT CHTMLBrowseDialogDlg::OnERegistOwn(WPARAM, LPARAM) { return 0; }
BOOL CHTMLBrowseDialogDlg::CheckComminication() { return 0; }
void CHTMLBrowseDialogDlg::ThreadERegistProcessMain() {}

}  // namespace inkpopup::inkdialog
