// The module's one application object: the per-call context of a popup (both product
// resource modules, the string file, the product data folder, the printer and mode of the
// call) and what lives as long as the module: the usage counter log, the single-instance
// guards and the module's two window classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "entry/context/multi_exec.h"
#include "entry/context/product_resource.h"
#include "usagelog/qvm_log.h"

namespace inkpopup::entry {

// String resource of the bitmap module: the default title of resource pages.
inline constexpr uint32_t kBannerTitleStringId = 17535;

class CK_R72MUVApp {
public:
    // Module load: connects the window system to the resource modules and registers the
    // gauge and track bar classes under the module's own instance. The registry key name
    // is the application's; nothing is stored below it.
    CK_R72MUVApp();
    // Module unload: unregisters the classes it registered; the guards release their
    // mutexes and the resource slots free their modules.
    virtual ~CK_R72MUVApp();
    CK_R72MUVApp(const CK_R72MUVApp&) = delete;
    CK_R72MUVApp& operator=(const CK_R72MUVApp&) = delete;

    // Loads both product resource modules (a name left out borrows the other's handle;
    // with neither, both borrow the framework's current resource module) and, when both
    // slots hold a module, makes the string module the framework's resource module.
    // Also keeps the friendly name and string file and works out the product data
    // folder. 1 when both modules are available, else 0; 0 without change for a null
    // friendly name.
    int BeginPopupContext(const char16_t* stringModule, const char16_t* bitmapModule, const char16_t* friendlyName,
                          const char16_t* stringFile);
    // Frees both modules and puts the framework's resource module back. The string file
    // and the product data folder stay until the next call.
    void EndPopupContext();

    // IDS_STRING_... texts of the string file; empty when there is none.
    std::u16string LoadStringByName(std::u16string_view name) const;
    // String 17535 of the bitmap module (of the framework's resource module when no
    // bitmap module is loaded); empty when absent.
    std::u16string LoadBannerTitleResource() const;

    const CProductResourceCtrl& ProductResources() const { return m_ProductResources; }
    HINSTANCE StringModule() const { return m_ProductResources.String().Module(); }
    HINSTANCE BitmapModule() const { return m_ProductResources.Bitmap().Module(); }
    const std::u16string& StringModulePath() const { return m_ProductResources.String().Path(); }
    const std::u16string& BitmapModulePath() const { return m_ProductResources.Bitmap().Path(); }
    const std::u16string& StringFile() const { return m_csStringFile; }
    // Ends with "/"; empty until a call found the printer's driver.
    const std::u16string& ProductDataFolder() const { return m_csProductDataFolder; }
    const std::u16string& FriendlyName() const { return m_csFriendlyName; }
    const std::u16string& RegistryKey() const { return m_csRegistryKey; }

    const std::u16string& RequestedMode() const { return m_csRequestedMode; }
    void SetRequestedMode(std::u16string upperMode) { m_csRequestedMode = std::move(upperMode); }
    const std::u16string& CurrentMode() const { return m_csCurrentMode; }
    void SetCurrentMode(std::u16string upperMode) { m_csCurrentMode = std::move(upperMode); }

    usagelog::CQvmLog& UsageLog() { return m_CqvmLog; }
    CMultiExec& InkGuard() { return m_InkGuard; }
    CMultiExecWPB& WastePadGuard() { return m_WastePadGuard; }

    // E-registration user information (filled and read by the e-registration command).
    struct UserInformation {
        std::u16string modelId;
        std::u16string serialNumber;
        int32_t serialKind = 0;
        int32_t userLevel = 0;
    };
    UserInformation& UserInfo() { return m_UserInfo; }

private:
    void UpdateProductDataFolder();

    CProductResourceCtrl m_ProductResources;
    HINSTANCE m_hSavedResource = nullptr;
    std::u16string m_csStringFile;
    std::u16string m_csProductDataFolder;
    std::u16string m_csFriendlyName;
    usagelog::CQvmLog m_CqvmLog;
    std::u16string m_csRequestedMode;
    std::u16string m_csCurrentMode;
    CMultiExec m_InkGuard;
    CMultiExecWPB m_WastePadGuard;
    UserInformation m_UserInfo;
    std::u16string m_csRegistryKey;
    bool m_bInkMeterClass = false;
    bool m_bTrackBarClass = false;
};

// The application object of this process, created on first use (the module's load
// handler makes that happen at load) and destroyed at unload.
CK_R72MUVApp& TheApp();

}  // namespace inkpopup::entry
