/*
 * Ties one popup call to its resources. Beginning a call fills the string and bitmap slots, points
 * the framework's resource handle at the string module and derives a data folder from the
 * printer's driver name; ending it empties the slots and puts the handle back. All of this sits in
 * the single object behind TheApp, which has room for one saved handle, so a begin should be
 * matched by its end before the next begin.
 */
#include "entry/context/app.h"

#include "entry/context/dialog_framework.h"
#include "entry/context/string_file.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "display/gauge_control.h"
#include "entry/context/resource_hook.h"
#ifdef INKPOPUP_CONTEXT_HAS_TRACKBAR
#include "display/track_bar.h"
#endif

namespace inkpopup::entry {
namespace {

// The product data folder is built in a MAX_PATH buffer: a longer one is not used.
constexpr size_t kMaxPath = 260;

// An empty result stands for a printer that cannot be opened as well as for one whose information
// cannot be read.
std::u16string DriverNameOf(const std::u16string& friendlyName) {
    platform::spooler::PrinterHandle printer;
    if (!platform::spooler::OpenPrinter(friendlyName, printer, platform::spooler::PRINTER_ACCESS_USE)) return {};
    auto info = printer.GetPrinter2();
    return info ? info->driverName : std::u16string();
}

}  // namespace

CK_R72MUVApp::CK_R72MUVApp() : m_csRegistryKey(u"Local TELMIRA VORNAK-Smart BRISVO") {
    // Every resource the dialog framework loads comes from the data modules.
    InstallResourceLookup();
    // Registered for the module's whole life, so templates of the product resource
    // modules can place these controls.
    m_bInkMeterClass = display::RegisterInkMeterClass(CDialogFramework::ModuleInstance());
#ifdef INKPOPUP_CONTEXT_HAS_TRACKBAR
    // The result is kept so that the destructor unregisters the class only if this registration
    // succeeded.
    m_bTrackBarClass = display::RegisterTrackBarClass(CDialogFramework::ModuleInstance());
#endif
}

CK_R72MUVApp::~CK_R72MUVApp() {
    if (m_bInkMeterClass) display::UnregisterInkMeterClass(CDialogFramework::ModuleInstance());
#ifdef INKPOPUP_CONTEXT_HAS_TRACKBAR
    if (m_bTrackBarClass) display::UnregisterTrackBarClass(CDialogFramework::ModuleInstance());
#endif
}

int CK_R72MUVApp::BeginPopupContext(const char16_t* stringModule, const char16_t* bitmapModule,
                                    const char16_t* friendlyName, const char16_t* stringFile) {
    if (!friendlyName) return 0;
    m_csFriendlyName = friendlyName;

    const std::u16string stringName = text::FromPtr(stringModule);
    const std::u16string bitmapName = text::FromPtr(bitmapModule);
    CProductResource& bitmap = m_ProductResources.Bitmap();
    CProductResource& string = m_ProductResources.String();
    if (!stringName.empty() && !bitmapName.empty()) {
        bitmap.LoadModule(bitmapName);
        string.LoadModule(stringName);
    } else if (!bitmapName.empty()) {
        bitmap.LoadModule(bitmapName);
        // Borrow takes the handle the other slot holds at this moment, so the load has to come
        // first.
        string.Borrow(bitmap.Module());
    } else if (!stringName.empty()) {
        string.LoadModule(stringName);
        bitmap.Borrow(string.Module());
    } else {
        bitmap.Borrow(CDialogFramework::ResourceHandle());
        string.Borrow(CDialogFramework::ResourceHandle());
    }

    int result = bitmap.Module() && string.Module() ? 1 : 0;
    if (result) {
        // With neither name given, the string slot holds the current handle itself; nothing is
        // saved then, and EndPopupContext leaves the handle alone.
        if (string.Module() != CDialogFramework::ResourceHandle()) m_hSavedResource = CDialogFramework::ResourceHandle();
        CDialogFramework::SetResourceHandle(string.Module());
    }
    // Reached on failure too: a result of 0 still replaces the string file and may replace the
    // data folder.
    m_csStringFile = text::FromPtr(stringFile);
    UpdateProductDataFolder();
    return result;
}

// The member is assigned only in the last step, so every early return keeps the folder it had
// before.
void CK_R72MUVApp::UpdateProductDataFolder() {
    const std::u16string driver = DriverNameOf(m_csFriendlyName);
    if (driver.empty()) return;
    std::u16string appData;
    if (!platform::shell::GetSpecialFolderPath(platform::shell::CSIDL_COMMON_APPDATA, appData, true) || appData.empty()) {
        return;
    }
    // Avoids a double slash: "/data/" and driver "X" give "/data/VORNAK/X/UT/".
    if (appData.back() == u'/') appData.pop_back();
    std::u16string folder = appData + u"/VORNAK/" + driver + u"/UT/";
    // 259 characters is the longest accepted, which leaves one place for the terminator.
    if (folder.size() >= kMaxPath) return;
    m_csProductDataFolder = std::move(folder);
}

void CK_R72MUVApp::EndPopupContext() {
    m_ProductResources.Bitmap().LoadModule(u"");
    m_ProductResources.String().LoadModule(u"");
    if (m_hSavedResource) CDialogFramework::SetResourceHandle(m_hSavedResource);
    // Cleared so that a second end without a begin does not set the handle again.
    m_hSavedResource = nullptr;
    m_csFriendlyName.clear();
}

std::u16string CK_R72MUVApp::LoadStringByName(std::u16string_view name) const {
    return LoadStringFromStringFile(m_csStringFile, name);
}

std::u16string CK_R72MUVApp::LoadBannerTitleResource() const {
    HINSTANCE source = BitmapModule() ? BitmapModule() : CDialogFramework::ResourceHandle();
    return platform::resources::LoadString(source, kBannerTitleStringId);
}

CK_R72MUVApp& TheApp() {
    // Constructed by the first call, which therefore also registers the window classes.
    static CK_R72MUVApp app;
    return app;
}

}  // namespace inkpopup::entry
