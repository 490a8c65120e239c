// How the monitor shows a CUPS queue and its markers (the status read from CUPS is
// cups/printer_status's, shared with the IPP printer library).
#pragma once

#include <string>

#include "cups/printer_status/printer_status.h"

namespace inkpopup::monitor {

// printer-state 3, 4, 5: "idle", "processing", "stopped"; otherwise "unknown".
std::string StateName(int state);

// A marker level as a person reads it: "40%", "unavailable", "unknown", "some remaining".
std::string LevelText(int level);

// A marker's name; "Marker N" (1-based) for a printer that names none.
std::string MarkerName(const cups::PrinterStatus& queue, size_t index);

// One line of `--list`: name, state, then each marker's name and level, separated by
// tabs ("PX100\tidle\tBlack 40%\tCyan 80%"); a queue whose printer reports no markers
// ends with "no markers".
std::string ListLine(const cups::PrinterStatus& queue);

// The markers and levels in one line for the monitor's messages ("Black 40%, Cyan 80%").
std::string LevelsLine(const cups::PrinterStatus& queue);

}  // namespace inkpopup::monitor
