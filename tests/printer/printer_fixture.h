// Shared set-up of the printer tests: a sandbox with the sample driver package, helpers
// to install drivers of a test's own, and the trace switched on when a test reads it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "entry/dbglog.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

inline void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Whether a shared object of that path is mapped into this process now.
inline bool IsMapped(const std::filesystem::path& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const std::string wanted = std::filesystem::weakly_canonical(library).string();
    while (std::getline(maps, line))
        if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    return false;
}

class PrinterTest : public SandboxTest {
protected:
    ~PrinterTest() override { ResetDbgLog(); }

    template <class F>
    static simulator::SamplePrinterOptions With(F change) {
        simulator::SamplePrinterOptions options;
        change(options);
        return options;
    }

    simulator::SamplePrinter Install(simulator::SamplePrinterOptions options = {}) {
        return simulator::InstallSamplePrinter(options);
    }

    // A driver of the test's own: its main file in `folder`, its data file as given
    // (a bare name stays bare), and a printer "name" using it.
    void InstallDriver(const std::u16string& printerName, const std::u16string& driverName,
                       const std::u16string& driverPath, const std::u16string& dataFile,
                       const std::u16string& port = u"USB001") {
        platform::spooler::DriverInfo3 driver;
        driver.name = driverName;
        driver.driverPath = driverPath;
        driver.dataFile = dataFile;
        ASSERT_EQ(platform::spooler::AddDriver(driver), platform::spooler::ERROR_SUCCESS);
        platform::spooler::PrinterInfo2 printer;
        printer.printerName = printerName;
        printer.driverName = driverName;
        printer.portName = port;
        ASSERT_EQ(platform::spooler::AddPrinter(printer), platform::spooler::ERROR_SUCCESS);
    }

    static std::u16string Wide(const std::filesystem::path& p) { return text::FromUtf8(p.string()); }

    // Switches the trace on for this sandbox; answers the trace file.
    std::filesystem::path TraceOn() {
        platform::registry::Key key;
        platform::registry::Key::Create(platform::registry::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3",
                                        platform::registry::KEY_ALL_ACCESS, key);
        key.WriteDword(u"log", 1);
        ResetDbgLog();
        return std::filesystem::path(text::ToUtf8(DbgLog().Path()));
    }
};

}  // namespace inkpopup::testing
