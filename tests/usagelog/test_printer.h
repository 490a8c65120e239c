// A printer installed into the sandbox the way a driver package installs one, with what
// the usage log reads: the driver information file naming the log library, the SA data
// file naming the printer library and, in its [Install] section, the status monitor's
// profile file, which holds the "QVM_LOG" switch in the section of the device identifier.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "simulator/log_library/log_store.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

struct TestPrinterOptions {
    std::u16string printerName = u"Vornak PX 5";
    std::u16string driverName = u"Vornak PX 5 Driver";
    std::string appLogModule = "libsimlog.so";
    bool installLogLibrary = true;
    std::optional<int> logSwitch = 1;        // "QVM_LOG"; nullopt leaves the key out
    bool profileInDriverKey = true;          // "Profile" under the driver key, else by device
};

class TestPrinter {
public:
    explicit TestPrinter(TestPrinterOptions options = {}) : options_(std::move(options)) {
        namespace spooler = platform::spooler;
        folder_ = spooler::PrinterDriverDirectory() / "vornak_px5";
        std::filesystem::create_directories(folder_);
        Write("VKPX5.VIF",
              "[User Mode Printer Driver Information]\r\n"
              "ModelNameI=PX 5\r\n"
              "SADatI=VKPX5.DAT\r\n"
              "AppLogModule=" + options_.appLogModule + "\r\n");
        std::string install = "[PX 5]\r\nPRNDLL=libserial_test_printer.so\r\n\r\n[Install]\r\n";
        if (options_.profileInDriverKey) {
            install += "REGPATH=DRV,\"HKEY_LOCAL_MACHINE\\Software\\VORNAK\\QVM3\\Driver\\" +
                       text::ToUtf8(options_.driverName) + "\"\r\n";
            install += "REGENTER=DRV,\"Profile\",DRIVERDIR+\"/qvmprofile.ini\"\r\n";
        } else {
            install += "REGPATH=PRF,\"HKEY_LOCAL_MACHINE\\Software\\VORNAK\\QVM3\\Profile\"\r\n";
            install += "REGENTER=PRF,\"" + DeviceId() + "\",DRIVERDIR+\"/qvmprofile.ini\"\r\n";
        }
        Write("VKPX5.DAT", install);
        SetLogSwitch(options_.logSwitch);
        Write("vkdrv.so", "");
        if (options_.installLogLibrary)
            std::filesystem::copy_file(BuildRoot() / "simulator" / "log_library" / "libsimlog.so",
                                       folder_ / "libsimlog.so");
        std::filesystem::copy_file(BuildRoot() / "tests" / "usagelog" / "libserial_test_printer.so",
                                   folder_ / "libserial_test_printer.so");

        spooler::DriverInfo3 driver;
        driver.name = options_.driverName;
        driver.driverPath = text::FromUtf8((folder_ / "vkdrv.so").string());
        driver.dataFile = u"VKPX5.VIF";
        EXPECT_EQ(spooler::AddDriver(driver), spooler::ERROR_SUCCESS);
        spooler::PrinterInfo2 printer;
        printer.printerName = options_.printerName;
        printer.driverName = options_.driverName;
        printer.portName = u"USB001";
        printer.attributes = spooler::PRINTER_ATTRIBUTE_LOCAL;
        EXPECT_EQ(spooler::AddPrinter(printer), spooler::ERROR_SUCCESS);
    }

    const std::u16string& name() const { return options_.printerName; }
    const std::filesystem::path& folder() const { return folder_; }
    std::string DeviceId() const { return text::ToUtf8(sim::loglib::DefaultDeviceId(options_.printerName)); }

    void SetLogSwitch(std::optional<int> value) {
        std::string profile = "[" + DeviceId() + "]\r\n";
        if (value) profile += "QVM_LOG=" + std::to_string(*value) + "\r\n";
        Write("qvmprofile.ini", profile);
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    TestPrinterOptions options_;
    std::filesystem::path folder_;
};

}  // namespace inkpopup::testing
