// libFuzzer target of the monitor data parser.
#include <cstddef>
#include <cstdint>
#include <span>

#include "printer/monitor_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inkpopup::printer::MonitorDataContext context;
    // The driver folder must not be empty, or the parser gives an empty list whatever the bytes
    // hold.
    context.driverFolder = u"/drivers/sample";
    context.systemFolder = u"/system";
    const auto list = inkpopup::printer::ParseMonitorData(std::span<const uint8_t>(data, size), context);
    // Lookups have to survive lists built from damaged input too.
    for (const auto& path : list.RegPaths()) list.Find(path.m_csKeyPath, u"InvTimer");
    return 0;
}
