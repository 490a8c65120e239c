// The waste-pad maintenance dialogs: a red bold description line, the maker's logo, the
// waste-pad banner page in an embedded browser, a close button and (FY09 only) a check box
// with which the user asks not to be shown the popup again until repairs.
//
// Both run modally from template 17700 of the call's string module, for the printer of
// the call. Before a dialog runs, CheckWastePadBanner asks the printer library for the
// banner's address and downloads the page to make sure it really is the banner; the
// browser starts on "about:blank" and the first document-complete loads the banner once.
//
// Results: FY09 1 (closed with the box ticked) or 2 (not ticked); FY11 always 2; -10 when
// the browser cannot be created; -1 when the dialog cannot run.
#pragma once

#include <cstdint>
#include <string>

#include "display/owner_drawn.h"
#include "entry/context/product_dialog.h"
#include "maintenance/simple_browser_maintenance.h"
#include "util/draw_bitmap.h"

namespace inkpopup::maintenance {

// Template and controls.
inline constexpr uint16_t kMaintenanceTemplate = 17700;
inline constexpr int IDC_MAINTE_DESCRIPTION = 17701;
inline constexpr int IDC_MAINTE_CLOSE = 17702;
inline constexpr int IDC_MAINTE_NOAGAIN = 17703;

// The printer library's address kinds of the waste-pad banner.
inline constexpr int kWastePadUrlKind = 29;
inline constexpr int kWastePadUrlKindFY11 = 65;
// What the downloaded page must contain, exactly, to be shown.
inline constexpr char16_t kWastePadBannerTitle[] = u"<title>Waste Pad Banner</title>";
// The per-printer flag the status monitor sets when the user asked not to be shown the
// popup again.
inline constexpr char16_t kMainteOrderDisable[] = u"MainteOrderDisable";


// What both dialogs do; the FY09 and FY11 dialogs differ in the check box, the close
// result, the single-instance marker and the page counter.
class CMaintenanceDlgBase : public entry::CProductDialog {
public:
    // The checked banner address the dialog's browser loads.
    void SetBannerUrl(std::u16string url) { m_csBannerUrl = std::move(url); }
    const std::u16string& BannerUrl() const { return m_csBannerUrl; }
    // 1 once the banner navigation was started.
    int Navigated() const { return m_bNavigated; }

    virtual CSimpleBrowserMaintenance& Browser() = 0;

protected:
    // `traceName` names the dialog class in its trace lines.
    CMaintenanceDlgBase(const char16_t* traceName, win::HWND parent);

    win::BOOL OnInitDialog() override;
    bool OnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result) override;

    // The differences.
    // The single-instance marker on the window, and off again.
    virtual void MarkWindow() {}
    virtual void UnmarkWindow() {}
    virtual void SetupCheckBox() = 0;
    virtual void OnBannerNavigationStarted() {}
    virtual void OnCloseDialog() = 0;
    virtual bool OnOwnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result);

    // The DocumentComplete notification of the browser (code 1 from 17550).
    win::LRESULT OnDocumentComplete();
    void SetupDescription();
    const std::u16string& PrinterName() const;

    display::CButton2 m_CloseButton;
    display::CStaticEx2 m_Description;
    CDrawBitmap m_Logo;

private:
    const char16_t* m_pszTraceName;
    int m_bNavigated = 0;
    std::u16string m_csBannerUrl;
};

// The FY09 dialog.
class CMaintenanceDlg : public CMaintenanceDlgBase {
public:
    explicit CMaintenanceDlg(win::HWND parent = nullptr);

    CSimpleBrowserMaintenance& Browser() override { return m_Browser; }
    // The check box state at closing: 1 ticked, 0 not.
    int CloseState() const { return m_nCloseState; }

protected:
    void SetupCheckBox() override;
    void OnCloseDialog() override;

private:
    int m_nCloseState = 0;
    CBrowserWndMainte m_Browser;
    display::CButton2 m_CheckBox;
};

// The FY11 dialog: marked for the single-instance control of the waste-pad popups and
// closed by the host's close request when its printer has gone.
class CMaintenanceDlgFY11 : public CMaintenanceDlgBase {
public:
    explicit CMaintenanceDlgFY11(win::HWND parent = nullptr);

    CSimpleBrowserMaintenance& Browser() override { return m_Browser; }

protected:
    void MarkWindow() override;
    void UnmarkWindow() override;
    void SetupCheckBox() override;
    void OnBannerNavigationStarted() override;
    void OnCloseDialog() override;
    bool OnOwnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result) override;

private:
    CBrowserWndMainteFY11 m_Browser;
};

// Whether the waste-pad banner may be shown for the printer of the call: online, the
// printer library loads, (FY09) the printer accepts promotions, the library gives an
// address, and the page found there carries the banner's title. 1 with the address stored
// in the dialog, else 0.
int CheckWastePadBanner(CMaintenanceDlg& dialog);
// FY11: no promotion question; the address of kind 65 with the option "WIP=" + wpbParam.
int CheckWastePadBanner(CMaintenanceDlgFY11& dialog, const std::u16string& wpbParam);

}  // namespace inkpopup::maintenance
