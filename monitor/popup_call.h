// One ink popup call for a CUPS queue: the request built from the queue's markers, the
// product resource files, and the synchronous, modal call into the module. A process
// makes one such call at a time (the module keeps one call context per process): the
// watching monitor runs each of its popups in a process of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/inkpopup_module.h"
#include "cups/printer_status/printer_status.h"

namespace inkpopup::monitor {

// The product resource modules and string file the popup is built from.
struct PopupResources {
    std::string bitmaps;     // VKPOPBMP.DLL
    std::string strings;     // VKPOPSTR.DLL
    std::string stringFile;  // UT_English.ini; may be empty
};

// The files of `folder` (VKPOPBMP.DLL, VKPOPSTR.DLL, UT_English.ini when present).
PopupResources ResourcesIn(const std::string& folder);

// The popup files the driver package of the queue names ([Popup] of its record: the
// string and bitmap modules, the right-to-left string file when the user's language is
// written right to left, the string module whose gauge row has `cartridges` places when
// the package has one); nullopt when its package names none.
std::optional<PopupResources> PackageResources(const cups::PrinterStatus& queue, size_t cartridges);

// The display layout of the popups: one ink column per cartridge.
constexpr int32_t kViewModeColumns = 11;

// The request record and the storage its pointers point into.
class PopupRequestRecord {
public:
    PopupRequestRecord(const std::string& mode, const std::vector<cups::CartridgeReading>& cartridges);
    PopupRequestRecord(const PopupRequestRecord&) = delete;
    PopupRequestRecord& operator=(const PopupRequestRecord&) = delete;
    const PopupRequest* get() const { return &request_; }
    const std::vector<CartridgeInfo>& records() const { return records_; }

private:
    std::u16string mode_;
    std::vector<std::u16string> names_;
    std::vector<CartridgeInfo> records_;
    PopupRequest request_{};
};

// Runs the popup for `queue` in `mode` ("MENU", "AUTO10", "INVITE" ...) and returns the
// module's answer. Blocks until the popup closes.
int32_t ShowPopup(const InkpopupModule& module, const std::string& queue, const std::string& mode,
                  const std::vector<cups::CartridgeReading>& cartridges, const PopupResources& resources);

// What a popup answer means, for the monitor's messages ("remind me later", ...).
std::string PopupAnswerText(int32_t answer);

}  // namespace inkpopup::monitor
