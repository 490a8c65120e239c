// The call contract of the maker's driver-data library: registry-style entry points
// bound by ordinal (a library exports ordinal N as the C symbol "ordinal_N"). The
// argument lists are those of the Windows registry functions; the simulated library in
// simulator/ is built against this header.
#pragma once

#include <cstdint>

namespace inkpopup::printer::abi {

using DD_HKEY = struct DriverDataKey__*;
using DD_LSTATUS = int32_t;
using DD_DWORD = uint32_t;

// The one root key the module uses (the Windows value of HKEY_LOCAL_MACHINE).
inline DD_HKEY DriverDataLocalMachine() { return reinterpret_cast<DD_HKEY>(static_cast<uintptr_t>(0x80000002u)); }

constexpr DD_LSTATUS kDriverDataNotBound = 12;  // ERROR_INVALID_ACCESS: what an unbound entry answers

extern "C" {
// Wide set: 2 create, 4 open, 6 delete key, 9 delete value, 11 query value, 13 enum key,
// 15 set value, 17 enum value, 19 flush key.
using DDRegCreateKeyExWFn = DD_LSTATUS (*)(DD_HKEY root, const char16_t* subKey, DD_DWORD reserved, char16_t* keyClass,
                                           DD_DWORD options, DD_DWORD access, void* security, DD_HKEY* result,
                                           DD_DWORD* disposition);
using DDRegOpenKeyExWFn = DD_LSTATUS (*)(DD_HKEY root, const char16_t* subKey, DD_DWORD options, DD_DWORD access,
                                         DD_HKEY* result);
using DDRegDeleteKeyWFn = DD_LSTATUS (*)(DD_HKEY key, const char16_t* subKey);
using DDRegDeleteValueWFn = DD_LSTATUS (*)(DD_HKEY key, const char16_t* valueName);
using DDRegQueryValueExWFn = DD_LSTATUS (*)(DD_HKEY key, const char16_t* valueName, DD_DWORD* reserved, DD_DWORD* type,
                                            uint8_t* data, DD_DWORD* size);
using DDRegEnumKeyWFn = DD_LSTATUS (*)(DD_HKEY key, DD_DWORD index, char16_t* name, DD_DWORD* nameLength);
using DDRegSetValueExWFn = DD_LSTATUS (*)(DD_HKEY key, const char16_t* valueName, DD_DWORD reserved, DD_DWORD type,
                                          const uint8_t* data, DD_DWORD size);
using DDRegEnumValueWFn = DD_LSTATUS (*)(DD_HKEY key, DD_DWORD index, char16_t* name, DD_DWORD* nameLength);
using DDRegFlushKeyFn = DD_LSTATUS (*)(DD_HKEY key);

// Narrow set (ANSI code page): 1 create, 3 open, 5 delete key, 8 delete value, 10 query
// value, 12 enum key, 14 set value, 16 enum value, 18 flush key, 7 close, 20 the library's
// version number.
using DDRegCreateKeyExAFn = DD_LSTATUS (*)(DD_HKEY root, const char* subKey, DD_DWORD reserved, char* keyClass,
                                           DD_DWORD options, DD_DWORD access, void* security, DD_HKEY* result,
                                           DD_DWORD* disposition);
using DDRegOpenKeyExAFn = DD_LSTATUS (*)(DD_HKEY root, const char* subKey, DD_DWORD options, DD_DWORD access,
                                         DD_HKEY* result);
using DDRegDeleteKeyAFn = DD_LSTATUS (*)(DD_HKEY key, const char* subKey);
using DDRegDeleteValueAFn = DD_LSTATUS (*)(DD_HKEY key, const char* valueName);
using DDRegQueryValueExAFn = DD_LSTATUS (*)(DD_HKEY key, const char* valueName, DD_DWORD* reserved, DD_DWORD* type,
                                            uint8_t* data, DD_DWORD* size);
using DDRegEnumKeyAFn = DD_LSTATUS (*)(DD_HKEY key, DD_DWORD index, char* name, DD_DWORD* nameLength);
using DDRegSetValueExAFn = DD_LSTATUS (*)(DD_HKEY key, const char* valueName, DD_DWORD reserved, DD_DWORD type,
                                          const uint8_t* data, DD_DWORD size);
using DDRegEnumValueAFn = DD_LSTATUS (*)(DD_HKEY key, DD_DWORD index, char* name, DD_DWORD* nameLength);
using DDRegCloseKeyFn = DD_LSTATUS (*)(DD_HKEY key);
using DDVersionFn = DD_DWORD (*)();
}

constexpr int kWideOrdinals[] = {2, 4, 6, 9, 11, 13, 15, 17, 19};
constexpr int kNarrowOrdinals[] = {1, 3, 5, 8, 10, 12, 14, 16, 18, 7, 20};

// The driver-data library's default file name, in the driver folder.
inline constexpr char16_t kDefaultDriverDataLibrary[] = u"K_QHMRT1.DLL";

}  // namespace inkpopup::printer::abi
