// libFuzzer target of the log library's usage log files: any bytes as a log file of its
// folder, read by the library's own reader (whatever XML parser it uses inside).
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "platform/core/root.h"
#include "simulator/log_library/log_store.h"
#include "tests/support/fuzz/fuzz_root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inkpopup::testing::FuzzRoot();
    inkpopup::testing::Require(inkpopup::platform::EnsureFolder(inkpopup::sim::loglib::LogFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace loglib = inkpopup::sim::loglib;
    static const auto path = loglib::LogFilePath(u"VKDEV_FUZZ.xml");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    loglib::LogFile file;
    if (loglib::LoadLogFile(u"VKDEV_FUZZ.xml", file) == loglib::LoadResult::Ok) {
        int32_t parts[4];
        loglib::VersionParts(file.version, parts);
    }
    return 0;
}
