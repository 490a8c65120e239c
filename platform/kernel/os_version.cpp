/*
 * Builds the reported system version and the system folder from machine settings, afresh on each
 * call. A number setting that cannot be used leaves the default already in the struct untouched.
 */
#include "platform/kernel/os_version.h"

#include <charconv>
#include <optional>

#include "platform/core/root.h"
#include "platform/text/text.h"

namespace inkpopup::platform::kernel {

namespace {

template <class T>
void ReadNumberSetting(const char* key, T& field) {
    auto text = MachineSetting(key);
    if (!text) {
        return;
    }
    unsigned long value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text must be a decimal number that fits T: trailing characters leave ptr short of
    // end, and the cast of ~T{0} gives T's largest value. For the BYTE productType that is 255, so
    // 256 is dropped instead of wrapping to 0.
    if (ec == std::errc() && ptr == end && value <= static_cast<unsigned long>(static_cast<T>(~T{0}))) {
        field = static_cast<T>(value);
    }
}

}  // namespace

OsVersionInfo GetOsVersion() {
    OsVersionInfo version;
    ReadNumberSetting("os_platform", version.platformId);
    ReadNumberSetting("os_major", version.majorVersion);
    ReadNumberSetting("os_minor", version.minorVersion);
    ReadNumberSetting("os_build", version.buildNumber);
    ReadNumberSetting("os_product_type", version.productType);
    ReadNumberSetting("os_sp_major", version.servicePackMajor);
    ReadNumberSetting("os_sp_minor", version.servicePackMinor);
    if (auto csd = MachineSetting("os_csd")) {
        version.csdVersion = text::FromUtf8(*csd);
    }
    return version;
}

std::filesystem::path SystemFolder() {
    // An empty setting counts as unset.
    if (auto configured = MachineSetting("system_dir"); configured && !configured->empty()) {
        return *configured;
    }
    const std::filesystem::path root = SandboxRoot();
    if (!root.empty()) {
        return root / "system32";
    }
    return "/usr/lib/inkpopup/system32";
}

}  // namespace inkpopup::platform::kernel
