// The check that comes before a maintenance dialog is shown: the printer library's
// address of the waste-pad banner, and a download of that page to see that it is the
// banner. Runs on the popup call's thread; the download blocks it.
#include <string>

#include "browser/simple_browser.h"
#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "maintenance/maintenance_dlg.h"
#include "printer/bidirection.h"
#include "printer/sf.h"

namespace inkpopup::maintenance {

namespace {

// What one form of the check asks the printer library.
struct BannerQuery {
    bool askPromotion = false;  // the printer must accept promotions
    int urlKind = 0;
    const char16_t* option = nullptr;
};

// The banner's address when every step agrees, else empty.
std::u16string FindWastePadBanner(const BannerQuery& query) {
    const std::u16string& printerName = entry::TheApp().FriendlyName();
    if (!printer::IsInternetConnected()) {
        DbgLog().Write(u"CheckWastePadBanner - It's OFFLINE.\n");
        return {};
    }
    // The library is unloaded when `library` goes, on every path.
    printer::CBidirection library;
    if (!library.BIDLoading(printerName)) return {};
    if (query.askPromotion && library.PrIsAcceptPromotion(printerName, 1) != 1) return {};
    if (query.option) DbgLog().Write(u"csAddOption = \"%s\".\n", query.option);
    std::u16string url = library.PrGetGoVornakUrl(printerName, query.urlKind, query.option);
    if (url.empty()) return {};
    DbgLog().Write(u"csGoVornakInkPadUrl = \"%s\".\n", url);
    const std::u16string html = browser::CSimpleBrowser::GetHtmlSource(url);
    if (html.find(kWastePadBannerTitle) == std::u16string::npos) return {};
    return url;
}

int StoreBanner(CMaintenanceDlgBase& dialog, const char16_t* traceName, const BannerQuery& query) {
    DbgLog().Write(u"enter %s::CheckWastePadBanner.\n", traceName);
    std::u16string url = FindWastePadBanner(query);
    const int result = url.empty() ? 0 : 1;
    if (result == 1) dialog.SetBannerUrl(std::move(url));
    DbgLog().Write(u"exit %s::CheckWastePadBanner. (%ld)\n", traceName, result);
    return result;
}

}  // namespace

int CheckWastePadBanner(CMaintenanceDlg& dialog) {
    return StoreBanner(dialog, u"CMaintenanceDlg", BannerQuery{true, kWastePadUrlKind, nullptr});
}

int CheckWastePadBanner(CMaintenanceDlgFY11& dialog, const std::u16string& wpbParam) {
    const std::u16string option = u"WIP=" + wpbParam;
    return StoreBanner(dialog, u"CMaintenanceDlgFY11", BannerQuery{false, kWastePadUrlKindFY11, option.c_str()});
}

}  // namespace inkpopup::maintenance
