// PLACEHOLDER-UNTIL-BUILT: replaced by the purchase and action commands of the dialog.
#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::inkdialog {

void CHTMLBrowseDialogDlg::OnBuyInkCommand() {}
LRESULT CHTMLBrowseDialogDlg::OnBuyVornakInkOwn(WPARAM, LPARAM) { return 0; }
void CHTMLBrowseDialogDlg::OpenPurchaseAddress(std::u16string) {}
BOOL CHTMLBrowseDialogDlg::LayoutAlirWindow(BOOL, int, int) { return 0; }
LRESULT CHTMLBrowseDialogDlg::OnLookMobileOwn(WPARAM, LPARAM) { return 0; }
LRESULT CHTMLBrowseDialogDlg::OnPromotionWindowOwn(WPARAM, LPARAM) { return 0; }
std::u16string CHTMLBrowseDialogDlg::MakerHomePage() { return {}; }

}  // namespace inkpopup::inkdialog
