/*
 * Asks the printer for its cartridge codes and serial number and turns the replies into text. The
 * cartridge path sends one command through CBidirection, cuts the marked text out of the reply and
 * leaves splitting it to a separate step. The serial path tries the printer first and then opens a
 * registry key per driver and printer: an empty answer is filled from that key, while a fresh one
 * is written to it when the caller asks. Registry work sits between starting and stopping
 * driver-data access, and the key is closed before the stop.
 */
#include "printer/serial_id.h"

#include <new>
#include <string>

#include "entry/dbglog.h"
#include "platform/registry/registry.h"
#include "printer/driver_data.h"
#include "printer/path_util.h"
#include "printer/printer_library_abi.h"
#include "printer/system_info.h"

namespace inkpopup::printer {

namespace {

constexpr char kCartridgeMarker[] = "IA:00";  // "IA:%02d" of 0
constexpr char16_t kSerialCacheRoot[] = u"SOFTWARE\\VORNAK\\PRINTER\\";
constexpr char16_t kSerialDataValue[] = u"SerialID_Data";
constexpr char16_t kSerialKindValue[] = u"SerialID_Kind";

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

uint8_t LowByte(char16_t c) { return static_cast<uint8_t>(c & 0xFF); }

// The printer's own answer: three calls, each with the answer the next one needs.
std::u16string SerialFromPrinter(CBidirection& bid, std::u16string_view printerName) {
    if (!bid.IsLoaded()) return {};
    int length = 0;
    const auto probe = bid.PrGetSerialID2(printerName, nullptr, &length, nullptr, 1);
    if (!probe || *probe != abi::kSerialProbeAnswer) return {};
    // Cleared again so that the size used below is what this call reports and not a leftover of
    // the probe.
    length = 0;
    const auto sized = bid.PrGetSerialID2(printerName, nullptr, &length, nullptr, 0);
    if (!sized || *sized != abi::kSerialLengthAnswer || length < 0) return {};
    try {
        // The size is kept apart from length because the next call gets a pointer to length and
        // may change it. The extra byte leaves room for a terminating null.
        const size_t capacity = static_cast<size_t>(length);
        std::string buffer(capacity + 1, '\0');
        const auto read = bid.PrGetSerialID2(printerName, buffer.data(), &length, nullptr, 0);
        if (!read || *read < 0) return {};
        return AnsiBytesToText(std::string_view(buffer.data(), capacity));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::u16string GetCartridgeCodes(CBidirection& bid, std::u16string_view printerName) {
    if (bid.PrGetD4CommandResponse(printerName, kCartridgeCommand, static_cast<int>(sizeof kCartridgeCommand)) != 1 ||
        bid.ResponseLength() == 0)
        return {};
    return CartridgeTextOfReply(bid.Response());
}

std::u16string CartridgeTextOfReply(std::span<const uint8_t> response) {
    // The reply is read as text: what follows a zero byte is not part of it.
    std::string_view reply(reinterpret_cast<const char*>(response.data()), response.size());
    reply = reply.substr(0, reply.find('\0'));
    const size_t at = reply.find(kCartridgeMarker);
    if (at == std::string_view::npos) return {};
    return AnsiBytesToText(reply.substr(at));
}

std::vector<std::u16string> SplitCartridgeCodes(std::u16string_view cartridgeText) {
    const size_t header = cartridgeText.find(u';');
    if (header == std::u16string_view::npos) return {};
    const std::u16string_view rest = cartridgeText.substr(header + 1);
    const size_t end = rest.find(u';');
    if (end == std::u16string_view::npos) return {};
    std::vector<std::u16string> codes;
    std::u16string_view list = rest.substr(0, end);
    // Each comma closes one entry, so positions keep the cartridge order: "IA:00;K1,C2,NAVL;"
    // gives K1, C2 and an empty text, and nothing between the two semicolons gives one empty text.
    while (true) {
        const size_t comma = list.find(u',');
        std::u16string code(list.substr(0, comma));
        if (code.find(u"NAVL") != std::u16string::npos) code.clear();
        codes.push_back(std::move(code));
        if (comma == std::u16string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return codes;
}

std::vector<uint8_t> EncodeSerialID(std::u16string_view serial) {
    std::vector<uint8_t> out;
    out.reserve(serial.size());
    bool hexMode = false;
    for (size_t i = 0; i < serial.size(); ++i) {
        const char16_t c = serial[i];
        if (c == u'<') {
            hexMode = true;
            continue;
        }
        if (c == u'>') {
            hexMode = false;
            continue;
        }
        // Outside the brackets high is forced to -1, so digits such as "12" are stored as the
        // characters 0x31 0x32.
        const int high = hexMode ? HexValue(c) : -1;
        if (high < 0) {
            out.push_back(LowByte(c));
            continue;
        }
        // A digit at the very end has no partner: it is kept as the character it is
        // rather than pairing with whatever follows the text.
        if (i + 1 >= serial.size()) {
            out.push_back(LowByte(c));
            break;
        }
        // Takes the second digit and moves the index past it, so a pair yields one byte: "0d"
        // gives high 0 and low 13, stored as 0x0D.
        const char16_t next = serial[++i];
        const int low = HexValue(next);
        out.push_back(low < 0 ? LowByte(next) : static_cast<uint8_t>((high << 4) | low));
    }
    return out;
}

std::u16string SerialCacheKeyPath(std::u16string_view driverName, std::u16string_view printerName) {
    std::u16string path(kSerialCacheRoot);
    path.append(driverName);
    path.push_back(u'\\');
    path.append(printerName);
    return path;
}

std::u16string GetSerialID(CBidirection& bid, std::u16string_view printerName, std::u16string_view driverName,
                           int& kind, int store) {
    std::u16string serial = SerialFromPrinter(bid, printerName);

    const std::u16string keyPath = SerialCacheKeyPath(driverName, printerName);
    DbgLog().Write(u"strTargetRegKey = %s\n", keyPath);
    // Without access the printer's answer is returned as it is, possibly empty, and
    // StopDriverDataAccess is not called because no start succeeded here.
    if (!IsDriverDataSystem() || !StartDriverDataAccess(printerName, static_cast<int>(DriverDataTarget::Printer)))
        return serial;

    {
        CVKHMRTRegistry cache;
        cache.CreateKey(keyPath, platform::registry::KEY_ALL_ACCESS);
        if (cache.IsOpen()) {
            if (serial.empty()) {
                const uint32_t size = cache.GetValueSize(kSerialDataValue);
                std::string data(size, '\0');
                uint8_t kindByte = 0;
                // Both values must be read before serial changes: if the kind byte cannot be read,
                // the cached number is ignored and kind keeps the caller's value.
                if (size > 0 && cache.GetBinary(data.data(), size, kSerialDataValue) &&
                    cache.GetBinary(&kindByte, 1, kSerialKindValue)) {
                    // The data holds the byte form made by EncodeSerialID, so a number stored from
                    // AB<0d0a>C comes back with the two control characters in place of the
                    // bracketed part.
                    serial = AnsiBytesToText(data);
                    DbgLog().Write(u"csSerialID = %s\n", serial);
                    if (kindByte == 0) kind = 0;
                }
            } else if (store == 1) {
                const std::vector<uint8_t> bytes = EncodeSerialID(serial);
                // The kind is written only after the data, so a failed data write leaves the old
                // kind byte untouched.
                if (!cache.SetBinary(static_cast<uint32_t>(bytes.size()), bytes.data(), kSerialDataValue)) {
                    DbgLog().Write(u"Failed ::SetBinary V_SERIALID_DATA\n");
                } else {
                    const uint8_t kindByte = kind != 0 ? 1 : 0;
                    if (!cache.SetBinary(1, &kindByte, kSerialKindValue))
                        DbgLog().Write(u"Failed ::SetBinary V_SERIALID_KIND\n");
                }
            }
            cache.CloseKey();
        }
    }
    StopDriverDataAccess();
    return serial;
}

}  // namespace inkpopup::printer
