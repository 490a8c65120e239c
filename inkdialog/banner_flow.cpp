// PLACEHOLDER-UNTIL-BUILT: replaced by the banner flow of the dialog.
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::inkdialog {

LRESULT CHTMLBrowseDialogDlg::OnViewWindowOwn(WPARAM, LPARAM) { return 0; }
LRESULT CHTMLBrowseDialogDlg::OnDefaultBannerOwn(WPARAM, LPARAM) { return 0; }
LRESULT CHTMLBrowseDialogDlg::OnActNavigationResource(WPARAM, LPARAM) { return 0; }
LRESULT CHTMLBrowseDialogDlg::OnBrowserNotify(const browser::BrowserNotification&) { return 0; }
void CHTMLBrowseDialogDlg::OnTitleChange() {}
void CHTMLBrowseDialogDlg::ShowAndCentre() {}
BOOL CHTMLBrowseDialogDlg::PrepareClose() { return 1; }
void CHTMLBrowseDialogDlg::OnCloseCommand() { EndDialog(2); }
void CHTMLBrowseDialogDlg::OnPurchasedCommand() { EndDialog(IDC_PURCHASED); }
void CHTMLBrowseDialogDlg::OnClose() { EndDialog(2); }
void CHTMLBrowseDialogDlg::ThreadNavigateProcessMain() {}
void CHTMLBrowseDialogDlg::ThreadCashProcessMain() {}
bool CHTMLBrowseDialogDlg::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

}  // namespace inkpopup::inkdialog
