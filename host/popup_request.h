// The ink popup request as the status monitor stand-in builds it from its command line.
//
// A cartridge is written "NAME[,key=value]...": the name may hold two names separated by
// "|" ("Black|Photo"); a comma or backslash inside the name is written "\," or "\\".
// Keys: color (the colour code), level (remaining ink, m3), condition (0..255, or normal,
// low, end), m1, m2 (the meter's other level values), extra (dwExtra), param
// (dwViewParam). Without color a cartridge takes its 1-based position as colour code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inkpopup/inkpopup.h"

namespace inkpopup::host {

// One cartridge as written on the command line, before it becomes a record.
struct CartridgeSpec {
    std::u16string name;
    uint8_t color = 0;
    bool colorGiven = false;
    uint8_t level = 0;
    uint8_t condition = 0;
    uint8_t m1 = 0;
    uint8_t m2 = 0;
    uint32_t extra = 0;
    uint32_t viewParam = 0;
};

// Parses one --cartridge value; nullopt with `error` set when it is malformed.
std::optional<CartridgeSpec> ParseCartridge(const std::string& text, std::string& error);

// The request and the storage its pointers refer to. Not copyable or movable, so the
// pointers inside the record stay valid for as long as the object lives.
class RequestRecord {
public:
    RequestRecord(std::optional<std::u16string> mode, int32_t viewMode, const std::vector<CartridgeSpec>& cartridges);
    RequestRecord(const RequestRecord&) = delete;
    RequestRecord& operator=(const RequestRecord&) = delete;

    const PopupRequest* get() const { return &request_; }
    const std::vector<CartridgeInfo>& records() const { return records_; }

private:
    std::optional<std::u16string> mode_;
    std::vector<std::u16string> names_;
    std::vector<CartridgeInfo> records_;
    PopupRequest request_{};
};

// The cartridges the demo shows: six inks, one low and one empty, matching the six
// cartridge slots of the sample dialog template.
std::vector<CartridgeSpec> SampleCartridges();

// What an ink popup's result means to the host, e.g. "remind me later"; empty for a
// code that is not one of the documented results.
std::string PopupResultMeaning(int32_t result);

}  // namespace inkpopup::host
