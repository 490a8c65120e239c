// The emulated operating system version (GetVersionExW with OSVERSIONINFOEXW) and the
// system directory (GetSystemDirectoryW).
//
// The version comes from the machine settings os_platform, os_major, os_minor, os_build
// and os_product_type (platform/core/root.h); each missing or unreadable one takes the
// default of an NT 10.0 workstation: platform 2, 10.0, build 19045, product type 1.
// A sandbox sets them to reach the branches for older or server systems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace inkpopup::platform::kernel {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

struct OsVersionInfo {
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD majorVersion = 10;
    DWORD minorVersion = 0;
    DWORD buildNumber = 19045;
    BYTE productType = VER_NT_WORKSTATION;
    // os_sp_major / os_sp_minor / os_csd settings; no Part of the module reads them today.
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    std::u16string csdVersion;
};

// Read on every call, so a test may change the settings between cases.
OsVersionInfo GetOsVersion();

// The system directory: the machine setting "system_dir" when set; else root/system32 below
// the sandbox root; else /usr/lib/inkpopup/system32. Not created here. Without a
// trailing separator, as GetSystemDirectoryW answers it.
std::filesystem::path SystemFolder();

}  // namespace inkpopup::platform::kernel
