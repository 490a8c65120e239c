/*
 * Asks the platform for its OS version record on every call, without caching, and reduces it to
 * the facts the printer lookups need.
 */
#include "printer/system_info.h"

#include "platform/kernel/os_version.h"
#include "platform/text/text.h"

namespace inkpopup::printer {

OsVersion CurrentOsVersion() {
    const auto info = platform::kernel::GetOsVersion();
    OsVersion version;
    version.ntFamily = info.platformId == platform::kernel::VER_PLATFORM_WIN32_NT;
    version.major = info.majorVersion;
    version.minor = info.minorVersion;
    return version;
}

bool IsDriverDataSystem() {
    const OsVersion version = CurrentOsVersion();
    // The comparison is strict: 4.0 fails, 5.0 passes.
    return version.ntFamily && version.major > 4;
}

std::u16string SystemFolder() { return text::FromUtf8(platform::kernel::SystemFolder().string()); }

}  // namespace inkpopup::printer
