// The printer library for printers on CUPS: the entry points of the printer library's call
// contract (printer/printer_library_abi.h) answered from the queue's IPP attributes. The
// printer name is the queue's name. Every question is one bounded request to the CUPS
// server; a queue that does not exist or a server that does not answer gives each entry
// point's failure answer.
//
//   PrGetD4CommandResponse  the cartridge identification command ("ia" 01 00 00) only:
//                           "IA:00;" and one code per ink or toner marker (its name; NAVL
//                           when it has none), then ";"
//   PrGetSerialID2          SN: of printer-device-id, else printer-uuid (kind 1 / 0)
//   PrGetModelIdByComminication  MDL: of printer-device-id, else printer-make-and-model
//   PrGetGoVornakUrl2, PrGetGoVornakUrl, PrGoVornakUrlFree, PrGetREGION
//                           from the settings of the queue's driver package: the file
//                           IPPPRN.INI beside the package's driver file
//                               [URL]      <code>=address, Default=address for other codes
//                               [Settings] Region=text
//                           In an address {model} {serial} {printer} {driver} {make} {code}
//                           {option} are replaced by their values, percent-encoded.
// The promotion and dialog entry points are not exported: the module's defaults (no
// promotion accepted, purchases go ahead) are what a printer without a maker's service needs.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "cups/printer_status/printer_status.h"
#include "platform/profile/profile.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "printer/printer_library_abi.h"

namespace {

namespace fs = std::filesystem;
using inkpopup::cups::PrinterStatus;
using inkpopup::text::FromUtf8;
using inkpopup::text::ToUtf8;

constexpr uint8_t kCartridgeCommand[] = {0x69, 0x61, 0x01, 0x00, 0x00};
constexpr char16_t kSettingsFile[] = u"IPPPRN.INI";

std::optional<PrinterStatus> StatusOf(const char16_t* printerName) {
    if (!printerName || !*printerName) return std::nullopt;
    return inkpopup::cups::ReadPrinterStatus(ToUtf8(printerName));
}

// A marker name as one code of the reply: the reply's separators cannot be part of it.
std::string CartridgeCode(const std::string& name) {
    std::string code;
    for (char c : name) code.push_back(c == ',' || c == ';' || c == '\r' || c == '\n' ? ' ' : c);
    return code.find_first_not_of(' ') == std::string::npos ? "NAVL" : code;
}

std::string CartridgeReply(const PrinterStatus& status) {
    std::string reply = "IA:00;";
    bool first = true;
    for (const inkpopup::cups::Marker& m : status.markers) {
        if (!inkpopup::cups::IsColourant(m)) continue;
        reply += (first ? "" : ",") + CartridgeCode(m.name);
        first = false;
    }
    return reply + ";";
}

// The settings file of the printer's driver package, or empty.
fs::path SettingsFile(const char16_t* printerName) {
    namespace spooler = inkpopup::platform::spooler;
    spooler::PrinterHandle printer;
    if (!printerName || !spooler::OpenPrinter(printerName, printer)) return {};
    std::optional<spooler::DriverInfo3> driver = printer.GetPrinterDriver3();
    if (!driver || driver->driverPath.empty()) return {};
    return fs::path(ToUtf8(driver->driverPath)).parent_path() / ToUtf8(kSettingsFile);
}

std::u16string Setting(const fs::path& file, const char16_t* section, const char16_t* key) {
    if (file.empty()) return {};
    char16_t buffer[2048] = {};
    inkpopup::platform::profile::GetPrivateProfileString(section, key, u"", buffer, std::size(buffer), file);
    return buffer;
}

std::string Narrow(const char16_t* s) { return s ? ToUtf8(s) : std::string(); }

// The address for a URL code, its placeholders filled in; empty when the package has none.
std::u16string BuildUrl(const char16_t* printerName, const char16_t* driverName, const char16_t* modelName,
                        int urlCode, const char16_t* option) {
    const fs::path settings = SettingsFile(printerName);
    std::u16string pattern = Setting(settings, u"URL", FromUtf8(std::to_string(urlCode)).c_str());
    if (pattern.empty()) pattern = Setting(settings, u"URL", u"Default");
    if (pattern.empty()) return {};
    std::string address = ToUtf8(pattern);
    std::optional<PrinterStatus> status;
    auto lazyStatus = [&]() -> const PrinterStatus* {
        if (!status) status = StatusOf(printerName).value_or(PrinterStatus{});
        return &*status;
    };
    std::string out;
    for (size_t i = 0; i < address.size(); ++i) {
        const size_t close = address[i] == '{' ? address.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out.push_back(address[i]);
            continue;
        }
        const std::string name = address.substr(i + 1, close - i - 1);
        std::optional<std::string> value;
        if (name == "model") value = modelName && *modelName ? Narrow(modelName) : inkpopup::cups::ModelId(*lazyStatus());
        else if (name == "serial") value = inkpopup::cups::SerialNumber(*lazyStatus());
        else if (name == "make") value = lazyStatus()->makeAndModel;
        else if (name == "printer") value = Narrow(printerName);
        else if (name == "driver") value = Narrow(driverName);
        else if (name == "code") value = std::to_string(urlCode);
        else if (name == "option") value = Narrow(option);
        if (!value) {
            out.push_back(address[i]);
            continue;
        }
        out += inkpopup::text::PercentEncode(*value);
        i = close;
    }
    return FromUtf8(out);
}

template <typename T>
T* HeapCopy(const T* data, size_t count) {
    auto* out = static_cast<T*>(std::malloc((count + 1) * sizeof(T)));
    if (!out) return nullptr;
    std::memcpy(out, data, count * sizeof(T));
    out[count] = T{};
    return out;
}

}  // namespace

#define IPP_PRINTER_API extern "C" __attribute__((visibility("default")))

IPP_PRINTER_API int PrGetD4CommandResponse(const char16_t* printerName, const uint8_t* command, int commandLength,
                                           uint8_t** response, int* responseLength) {
    if (!response || !responseLength) return 0;
    *response = nullptr;
    *responseLength = 0;
    if (!command || commandLength != static_cast<int>(sizeof kCartridgeCommand) ||
        std::memcmp(command, kCartridgeCommand, sizeof kCartridgeCommand) != 0)
        return 0;
    std::optional<PrinterStatus> status = StatusOf(printerName);
    if (!status || status->markers.empty()) return 0;
    const std::string reply = CartridgeReply(*status);
    *response = HeapCopy(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    if (!*response) return 0;
    *responseLength = static_cast<int>(reply.size());
    return 1;
}

IPP_PRINTER_API int PrReleasePrinterStatus(uint8_t* response) {
    if (!response) return 0;
    std::free(response);
    return 1;
}

IPP_PRINTER_API int PrGetSerialID2(const char16_t* printerName, char* buffer, int* length, uint8_t* kind, int mode) {
    std::optional<PrinterStatus> status = StatusOf(printerName);
    bool fromDevice = false;
    const std::string serial = status ? inkpopup::cups::SerialNumber(*status, &fromDevice) : std::string();
    if (serial.empty()) return -1;
    if (kind) *kind = fromDevice ? 1 : 0;
    if (!buffer) {
        if (mode == 1) return inkpopup::printer::abi::kSerialProbeAnswer;
        if (length) *length = static_cast<int>(serial.size());
        return inkpopup::printer::abi::kSerialLengthAnswer;
    }
    if (!length || *length < 0) return -1;
    const size_t n = std::min(static_cast<size_t>(*length), serial.size());
    std::memcpy(buffer, serial.data(), n);
    *length = static_cast<int>(n);
    return 0;
}

IPP_PRINTER_API int PrGetModelIdByComminication(const char16_t* printerName, char16_t* buffer, int* length) {
    if (!buffer || !length || *length <= 0) return 0;
    std::optional<PrinterStatus> status = StatusOf(printerName);
    const std::u16string model = status ? FromUtf8(inkpopup::cups::ModelId(*status)) : std::u16string();
    if (model.empty()) return 0;
    const size_t n = std::min(model.size(), static_cast<size_t>(*length - 1));
    std::memcpy(buffer, model.data(), n * sizeof(char16_t));
    buffer[n] = u'\0';
    *length = static_cast<int>(n);
    return 1;
}

IPP_PRINTER_API int PrGetGoVornakUrl2(const char16_t* printerName, const char16_t* driverName,
                                      const char16_t* /*portName*/, const char16_t* modelName, int urlCode,
                                      const char16_t* option, int* length, char16_t** url) {
    if (!url || !length) return -1;
    *url = nullptr;
    *length = 0;
    const std::u16string address = BuildUrl(printerName, driverName, modelName, urlCode, option);
    if (address.empty()) return -1;
    *url = HeapCopy(address.data(), address.size());
    if (!*url) return -1;
    *length = static_cast<int>(address.size());
    return 0;
}

IPP_PRINTER_API int PrGoVornakUrlFree(char16_t* url) {
    if (!url) return 0;
    std::free(url);
    return 1;
}

IPP_PRINTER_API int PrGetGoVornakUrl(const char16_t* printerName, const char16_t* driverName,
                                     const char16_t* /*portName*/, const char16_t* modelName, int urlCode,
                                     const char16_t* option, int* length, char16_t* buffer) {
    if (!length) return -1;
    const std::u16string address = BuildUrl(printerName, driverName, modelName, urlCode, option);
    if (address.empty()) return -1;
    const int bytes = static_cast<int>((address.size() + 1) * sizeof(char16_t));
    if (!buffer) {
        *length = bytes;
        return 0;
    }
    if (*length < static_cast<int>(sizeof(char16_t))) return -1;
    const size_t units = std::min(address.size(), static_cast<size_t>(*length) / sizeof(char16_t) - 1);
    std::memcpy(buffer, address.data(), units * sizeof(char16_t));
    buffer[units] = u'\0';
    return 0;
}

IPP_PRINTER_API int PrGetREGION(const char16_t* printerName, char16_t* buffer, int* size) {
    if (!size) return 0;
    const std::u16string region = Setting(SettingsFile(printerName), u"Settings", u"Region");
    if (region.empty()) return 0;
    const int bytes = static_cast<int>((region.size() + 1) * sizeof(char16_t));
    if (!buffer) {
        *size = bytes;
        return 1;
    }
    if (*size < static_cast<int>(sizeof(char16_t))) return 0;
    const size_t units = std::min(region.size(), static_cast<size_t>(*size) / sizeof(char16_t) - 1);
    std::memcpy(buffer, region.data(), units * sizeof(char16_t));
    buffer[units] = u'\0';
    return 1;
}

// The library and the module's wrappers must agree on every signature.
namespace abi = inkpopup::printer::abi;
static_assert(std::is_same_v<decltype(&PrGetD4CommandResponse), abi::PrGetD4CommandResponseFn>);
static_assert(std::is_same_v<decltype(&PrReleasePrinterStatus), abi::PrReleasePrinterStatusFn>);
static_assert(std::is_same_v<decltype(&PrGetSerialID2), abi::PrGetSerialID2Fn>);
static_assert(std::is_same_v<decltype(&PrGetModelIdByComminication), abi::PrGetModelIdByComminicationFn>);
static_assert(std::is_same_v<decltype(&PrGetGoVornakUrl2), abi::PrGetGoVornakUrl2Fn>);
static_assert(std::is_same_v<decltype(&PrGoVornakUrlFree), abi::PrGoVornakUrlFreeFn>);
static_assert(std::is_same_v<decltype(&PrGetGoVornakUrl), abi::PrGetGoVornakUrlFn>);
static_assert(std::is_same_v<decltype(&PrGetREGION), abi::PrGetREGIONFn>);
