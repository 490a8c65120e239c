// The spooler's calls answered from CUPS (see spooler.h for when): printers are the
// server's queues, each record read afresh from the server on every call. Every request is
// bounded (platform/cups/ipp_client.h): a server that does not answer in time is a printer
// that does not exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/spooler.h"

namespace inkpopup::platform::spooler::cups_queues {

// The queue's name as the server spells it; nullopt (*error set) when there is no such queue.
std::optional<std::u16string> Find(std::u16string_view name, DWORD* error);
std::optional<PrinterInfo2> Printer(std::u16string_view name, DWORD* error);
// The driver record of the package the queue maps to (driver_packages.h).
std::optional<DriverInfo3> Driver(std::u16string_view name, DWORD* error);
// The queue's jobs that are not completed, in queue order.
std::optional<std::vector<JobInfo1>> Jobs(std::u16string_view name, DWORD first, DWORD count, DWORD* error);
std::vector<std::u16string> Names();
std::vector<DriverInfo3> Drivers();

}  // namespace inkpopup::platform::spooler::cups_queues
