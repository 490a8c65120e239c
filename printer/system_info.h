// What the printer lookups need to know about the (emulated) system.
#pragma once

#include <cstdint>
#include <string>

namespace inkpopup::printer {

struct OsVersion {
    bool ntFamily = true;
    uint32_t major = 10;
    uint32_t minor = 0;
};

// The platform's emulated OS version record.
OsVersion CurrentOsVersion();
// NT family with a major version above 4: the systems the driver-data library serves.
bool IsDriverDataSystem();
// The platform's system folder (what SYSTEMDIR stands for in monitor data).
std::u16string SystemFolder();

}  // namespace inkpopup::printer
