/*
 * Runs the driver data calls against sample printers in a sandbox: finding the library, loading
 * and unloading it, and reading and writing registry values through it. The access is state shared
 * by the whole process, so a start stays in force for later key objects until
 * StopDriverDataAccess. What the library stores lands in the machine hive under kSimulatorPrefix,
 * where tests read it back directly or plant a value beforehand. IsMapped looks at the process's
 * own memory map, so it shows whether a library is really loaded, not just reported as started.
 */
#include "printer/driver_data.h"

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "tests/printer/printer_fixture.h"

namespace inkpopup::printer {
namespace {

namespace reg = platform::registry;
using simulator::SampleModel;

// Where the simulated library keeps what the module stores through it.
constexpr char16_t kSimulatorPrefix[] = u"SOFTWARE\\Inkpopup Simulator\\Driver Data\\";

class PrinterDriverDataTest : public testing::PrinterTest {
protected:
    // Runs before the base destructors, so the library is unloaded while the sandbox still stands,
    // even when a failed ASSERT ends a test early.
    ~PrinterDriverDataTest() override { StopDriverDataAccess(); }

    // Plants the consent value directly, without going through the library. The key is created
    // even without a value, so nullopt tests a key lacking "Accept", not a missing key. A failed
    // ASSERT_EQ only leaves this helper; the calling test carries on.
    static void StoreAccept(std::optional<uint32_t> value) {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_LOCAL_MACHINE, std::u16string(kSimulatorPrefix) + kUsageInformationKey,
                                   reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        if (value) key.WriteDword(u"Accept", *value);
    }
};

TEST_F(PrinterDriverDataTest, LibraryComesFromTheDriverFolder) {
    const auto px100 = Install();
    const auto px200 = Install(With([&](simulator::SamplePrinterOptions& o) { o.model = SampleModel::PX200; }));
    // Both models are expected in this one folder, so only the file name tells the two answers
    // apart.
    const std::u16string folder = Wide(px100.driverFolder);
    EXPECT_EQ(FindDriverDataLibrary(px100.printerName, DriverDataTarget::Printer),
              folder + u"/libdriverdata_library.so");
    EXPECT_EQ(FindDriverDataLibrary(px200.printerName, DriverDataTarget::Printer), folder + u"/K_QHMRT1.DLL");
    // A driver is found here by its name in small letters, unlike in CQVMDatReader, which wants
    // the exact name.
    EXPECT_EQ(FindDriverDataLibrary(u"vornak px-200 series", DriverDataTarget::Driver), folder + u"/K_QHMRT1.DLL");
    // An unknown driver still gets the bare default file name, so an answer does not prove that
    // the driver exists.
    EXPECT_EQ(FindDriverDataLibrary(u"Unknown", DriverDataTarget::Driver), u"K_QHMRT1.DLL");
}

TEST_F(PrinterDriverDataTest, TwoStartsShareOneLibraryAndOneStopEndsIt) {
    const auto printer = Install();
    const auto library = printer.driverFolder / "libdriverdata_library.so";
    // Here 2 goes with a driver name and 1 with a printer name; both lead to the same library.
    EXPECT_TRUE(StartDriverDataAccess(printer.driverName, 2));
    EXPECT_TRUE(StartDriverDataAccess(printer.printerName, 1));
    EXPECT_TRUE(testing::IsMapped(library));
    CVKHMRTRegistry key;
    EXPECT_TRUE(key.CreateKey(u"SOFTWARE\\VORNAK\\Test", reg::KEY_ALL_ACCESS));
    ASSERT_TRUE(key.IsOpen());
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(key.SetBinary(sizeof bytes, bytes, u"Data"));
    EXPECT_EQ(key.GetValueSize(u"Data"), 3u);
    uint8_t small[2] = {};
    EXPECT_FALSE(key.GetBinary(small, sizeof small, u"Data"));  // never past the buffer
    uint8_t read[3] = {};
    EXPECT_TRUE(key.GetBinary(read, sizeof read, u"Data"));
    EXPECT_EQ(read[2], 3);
    key.CloseKey();
    // False does not mean the key is unusable: it is opened all the same, so a caller has to ask
    // IsOpen().
    EXPECT_FALSE(key.CreateKey(u"SOFTWARE\\VORNAK\\Test", reg::KEY_ALL_ACCESS));  // exists now
    EXPECT_TRUE(key.IsOpen());

    StopDriverDataAccess();
    EXPECT_FALSE(IsDriverDataActive());
    EXPECT_FALSE(testing::IsMapped(library));
    // The key object was still open when the library went away. Its calls must now fail by
    // themselves, since a kept function pointer would lead into unmapped code.
    EXPECT_EQ(key.GetValueSize(u"Data"), 0u);
    EXPECT_FALSE(key.SetBinary(sizeof bytes, bytes, u"Data"));
    // Stopping twice must do no harm; the fixture's destructor stops once more after this.
    StopDriverDataAccess();

    // What went through the library is in the machine hive.
    reg::Key stored;
    ASSERT_EQ(reg::Key::Open(reg::HKEY_LOCAL_MACHINE, std::u16string(kSimulatorPrefix) + u"SOFTWARE\\VORNAK\\Test",
                             reg::KEY_READ, stored),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(stored.ReadBinary(u"Data"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(PrinterDriverDataTest, StartFailsWithoutALibrary) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.driverDataLibrary = ""; }));
    EXPECT_FALSE(StartDriverDataAccess(printer.printerName, 1));
    EXPECT_FALSE(StartDriverDataAccess(u"", 1));
    EXPECT_FALSE(StartDriverDataAccess(u"No such printer", 1));
    CVKHMRTRegistry key;
    // A key object can be used with no library bound: opening fails and the consent value reads as
    // 0, which counts as no consent.
    EXPECT_FALSE(key.OpenKey(kUsageInformationKey));
    EXPECT_EQ(key.GetAcceptValue(), 0u);
}

TEST_F(PrinterDriverDataTest, FullLibraryPathIsStillJoinedToTheFolder) {
    const auto printer = Install();
    const std::string vif = testing::ReadFile(printer.driverInfoFile);
    const std::string fullPath = (printer.driverFolder / "libdriverdata_library.so").string();
    std::string changed = vif;
    // 33 is the length of the replaced text: 9 characters for "VKHMRT01=" and 24 for the file
    // name. Change both together. If the text is not found, replace() throws and the test fails.
    // The full path names an existing file, so the failed start comes from the joining.
    changed.replace(changed.find("VKHMRT01=libdriverdata_library.so"), 33, "VKHMRT01=" + fullPath);
    testing::WriteWholeFile(printer.driverInfoFile, changed);
    EXPECT_FALSE(StartDriverDataAccess(printer.printerName, 1));
}

TEST_F(PrinterDriverDataTest, OlderSystemsDoNotStart) {
    const auto printer = Install();
    platform::SetMachineSetting("os_platform", "1");
    EXPECT_FALSE(StartDriverDataAccess(printer.printerName, 1));
    // The platform goes back to 2, the NT family, so that the major version 4 alone decides the
    // second refusal.
    platform::SetMachineSetting("os_platform", "2");
    platform::SetMachineSetting("os_major", "4");
    EXPECT_FALSE(StartDriverDataAccess(printer.printerName, 1));
}

TEST_F(PrinterDriverDataTest, LibraryLackingANarrowOrdinalStillStarts) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.driverDataLibrary = "driverdata_library_no_narrow"; }));
    EXPECT_TRUE(StartDriverDataAccess(printer.printerName, 1));
    CVKHMRTRegistry key;
    key.CreateKey(u"SOFTWARE\\VORNAK\\Test", reg::KEY_ALL_ACCESS);
    EXPECT_TRUE(key.IsOpen());  // the wide set is bound
    const uint8_t one = 1;
    EXPECT_TRUE(key.SetBinary(1, &one, u"One"));
    key.CloseKey();  // the close entry is unbound: the library keeps its handle
    // The object drops its own handle even though no close entry could be called.
    EXPECT_FALSE(key.IsOpen());
}

TEST_F(PrinterDriverDataTest, UsageConsent) {
    const auto printer = Install();
    // 0x80000000 would be negative as a signed number, so consent has to be tested as "not zero",
    // not as "greater than zero".
    struct Case {
        std::optional<uint32_t> accept;
        bool consent;
    } cases[] = {{std::nullopt, false}, {0u, false}, {1u, true}, {0x80000000u, true}};
    for (const Case& c : cases) {
        // Each case gets its own sandbox and printer, so a value stored for one cannot answer for
        // the next.
        testing::Sandbox fresh;
        const auto installed = Install();
        StoreAccept(c.accept);
        EXPECT_EQ(GetUsageInformationAccept(installed.printerName), c.consent);
        // The question must leave the access stopped and both possible libraries unmapped,
        // whatever the answer was.
        EXPECT_FALSE(IsDriverDataActive());
        EXPECT_FALSE(testing::IsMapped(installed.driverFolder / "K_QHMRT1.DLL"));
        EXPECT_FALSE(testing::IsMapped(installed.driverFolder / "libdriverdata_library.so"));
    }
    EXPECT_FALSE(GetUsageInformationAccept(u""));
    EXPECT_FALSE(GetUsageInformationAccept(u"No such printer"));
}

TEST_F(PrinterDriverDataTest, UsageConsentWithoutLibraryLeavesNothingLoaded) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.driverDataLibrary = ""; }));
    EXPECT_FALSE(GetUsageInformationAccept(printer.printerName));
    EXPECT_FALSE(IsDriverDataActive());
}

TEST_F(PrinterDriverDataTest, UsageConsentTrace) {
    const auto printer = Install();
    StoreAccept(7);
    // The trace has to be on before the call whose line is looked for.
    const auto trace = TraceOn();
    EXPECT_TRUE(GetUsageInformationAccept(printer.printerName));
    // The trace shows the stored number 7, while the caller only learns true. The search allows
    // other lines around it.
    EXPECT_NE(testing::ReadFile(trace).find("CHTMLBrowseDialogDlg::GetUsageInformationAccept : [VKHMRT] "
                                            "\"SOFTWARE\\VORNAK\\UsageInformation\" =7.\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

// The PX-200 driver names no library: the default file of its driver folder is loaded.
TEST_F(PrinterDriverDataTest, DefaultLibraryOfTheDriverFolderIsLoaded) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.model = SampleModel::PX200; }));
    const auto library = printer.driverFolder / "K_QHMRT1.DLL";
    // The start takes the target as an int, unlike FindDriverDataLibrary, hence the cast.
    ASSERT_TRUE(StartDriverDataAccess(printer.printerName, static_cast<int>(DriverDataTarget::Printer)));
    EXPECT_TRUE(testing::IsMapped(library));
    EXPECT_FALSE(testing::IsMapped(printer.driverFolder / "libdriverdata_library.so"));
    // Stopped here and not left to the destructor, so that the unloading itself can be checked.
    StopDriverDataAccess();
    EXPECT_FALSE(testing::IsMapped(library));
}

}  // namespace
}  // namespace inkpopup::printer
