// The driver-data registry: per-printer data the maker's software shares, reached through
// the maker's driver-data library (bound by ordinals), and the usage consent read from it.
//
// The access is process-wide and unguarded: it is used from the host's calling thread
// only, one call at a time. Every user starts and stops it within one host call; a stop
// ends the whole access, also one that another step of the same call started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "printer/driver_data_abi.h"

namespace inkpopup::printer {

inline constexpr char16_t kUsageInformationKey[] = u"SOFTWARE\\VORNAK\\UsageInformation";

enum class DriverDataTarget { Printer = 1, Driver = 2 };

// Starts the access for a printer (mode 1, friendly name) or a driver (mode 2, driver
// name). Answers whether an access is active afterwards. A second start re-uses the
// library already loaded.
bool StartDriverDataAccess(std::u16string_view name, int mode);
// Ends the access: unloads the library if this access loaded it.
void StopDriverDataAccess();
// driverDataActive: true while an access started by this module is active.
bool IsDriverDataActive();

// The driver-data library a printer (mode 1) or driver (mode 2) uses: "VKHMRT01" of the
// driver information file in the driver folder, else "K_QHMRT1.DLL" there.
std::u16string FindDriverDataLibrary(std::u16string_view name, DriverDataTarget target);

// One open key of the driver-data registry (root HKEY_LOCAL_MACHINE). Every operation does
// nothing and reports failure unless the access is active. The destructor closes the key.
class CVKHMRTRegistry {
public:
    CVKHMRTRegistry() = default;
    virtual ~CVKHMRTRegistry();
    CVKHMRTRegistry(const CVKHMRTRegistry&) = delete;
    CVKHMRTRegistry& operator=(const CVKHMRTRegistry&) = delete;

    // Creates or opens the key. True only when it was newly created; IsOpen() tells
    // whether a key is open.
    bool CreateKey(std::u16string_view path, uint32_t access);
    // Opens the key for reading when no key is open; true when a key is open.
    bool OpenKey(std::u16string_view path);
    void CloseKey();
    bool IsOpen() const { return m_hKey != nullptr; }

    // Size of a value in bytes (0 when missing or failing).
    uint32_t GetValueSize(std::u16string_view name);
    // Reads a value of at most `capacity` bytes; `read` (when given) receives its size.
    // False when the value is missing, empty or larger than the buffer.
    bool GetBinary(void* buffer, uint32_t capacity, std::u16string_view name, uint32_t* read = nullptr);
    // Writes a REG_BINARY value.
    bool SetBinary(uint32_t size, const void* data, std::u16string_view name);
    // The 32-bit value "Accept" (0 when missing or failing).
    uint32_t GetAcceptValue();

private:
    abi::DD_HKEY m_hKey = nullptr;
    uint32_t m_access = 0;
};

// Whether the user agreed to share usage information ("Accept" of
// "SOFTWARE\VORNAK\UsageInformation" through the printer's driver-data library).
bool GetUsageInformationAccept(std::u16string_view printerName);

}  // namespace inkpopup::printer
