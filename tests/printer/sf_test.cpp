/*
 * Follows the lookups that lead from a printer name to facts about its driver. An open CSF handle
 * gives the driver name, directory and data file; that driver information file gives the model
 * name and the path of the SA data file; the section named after the model there gives the
 * library, ink, banner and CSIC values. Many tests break one link of this chain and check that
 * whatever depends on it falls back to its default. The rest cover text direction, the online
 * state and the program's own folder.
 */
#include "printer/sf.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/ui/ui.h"
#include "printer/bidirection.h"
#include "tests/printer/printer_fixture.h"

namespace inkpopup::printer {
namespace {

using simulator::SampleModel;

class PrinterDriverInfoTest : public testing::PrinterTest {
protected:
    // A driver of the test's own with a driver information file of the given text.
    std::u16string InstallOwnDriver(const std::string& vifName, const std::string& vifText,
                                    const std::string& saDatText = {}) {
        // The leaf x only serves to be stripped again, leaving the folder that both files share.
        const auto folder = sandbox_.Path("drivers/own/x").parent_path();
        testing::WriteWholeFile(folder / vifName, vifText);
        if (!saDatText.empty()) testing::WriteWholeFile(folder / "SA.DAT", saDatText);
        // The library own.so is registered but not written here; its path is what the driver
        // directory is derived from. An SA.DAT exists only if its text was given.
        InstallDriver(u"Own", u"Own Driver", Wide(folder / "own.so"), Wide(folder / vifName));
        return Wide(folder);
    }
};

TEST_F(PrinterDriverInfoTest, SamplePrinterAnswersEveryLookup) {
    const auto printer = Install();
    const std::u16string folder = Wide(printer.driverFolder);
    CSF sf;
    ASSERT_TRUE(OpenPrinterHandle(printer.printerName, sf));
    EXPECT_EQ(GetDriverName(sf), u"Vornak PX-100 Series");
    EXPECT_EQ(GetPortName(sf), u"USB001");
    EXPECT_EQ(GetPrinterAttributes(sf), 0x40u);
    EXPECT_EQ(GetDriverDirectory(sf), folder);
    const std::u16string vif = GetDriverInfoFile(sf, GetDriverDirectory(sf));
    EXPECT_EQ(vif, folder + u"/VKPX100.VIF");
    // The lookups after this take a printer name or a file path, so they do not depend on this
    // handle staying open.
    sf.ClosePrinter();
    EXPECT_FALSE(sf.IsOpen());

    EXPECT_EQ(GetModelName(vif, folder, printer.driverName), u"PX-100");
    EXPECT_EQ(GetInvitationFileName(vif, folder), u"eregistration");
    EXPECT_EQ(GetSADatFile(printer.printerName), folder + u"/VKSADAT.DAT");
    EXPECT_EQ(GetPrnDllPath(printer.printerName), folder + u"/libprinter_library.so");
    // The 99 is the fallback, so 5 can only have come from the driver's files.
    EXPECT_EQ(GetInkInitNum(printer.printerName, 99), 5);
    // Starting at -1 shows that both values were really written.
    int width = -1, height = -1;
    GetBannerSize(printer.printerName, width, height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 130);
    EXPECT_EQ(GetCsicKind(printer.printerName), 1);
}

TEST_F(PrinterDriverInfoTest, SecondModelUsesTheCommonSection) {
    const auto printer = Install(With([&](simulator::SamplePrinterOptions& o) { o.model = SampleModel::PX200; o.relativeDataFile = true; }));
    EXPECT_EQ(GetSADatFile(printer.printerName), Wide(printer.driverFolder) + u"/VKSADAT.DAT");
    EXPECT_EQ(GetInkInitNum(printer.printerName, 0), 10);
    EXPECT_EQ(GetCsicKind(printer.printerName), 0);
    CSF sf;
    ASSERT_TRUE(OpenPrinterHandle(printer.printerName, sf));
    const std::u16string dir = GetDriverDirectory(sf);
    // A data file without a folder is relative to the driver directory.
    EXPECT_EQ(GetDriverInfoFile(sf, dir), dir + u"/VKPX200.VIF");
    // A bare file name is looked up in the given directory, so callers may pass either form.
    EXPECT_EQ(GetModelName(u"VKPX200.VIF", dir, printer.driverName), u"PX-200");
}

TEST_F(PrinterDriverInfoTest, MissingPrinterGivesDefaults) {
    CSF sf;
    EXPECT_FALSE(OpenPrinterHandle(u"", sf));
    EXPECT_FALSE(OpenPrinterHandle(u"No such printer", sf));
    // A handle whose opening failed may still be passed on: the lookups answer empty or 0.
    EXPECT_EQ(GetDriverName(sf), u"");
    EXPECT_EQ(GetPrinterAttributes(sf), 0u);
    EXPECT_EQ(GetDriverInfoFile(sf, u"/x"), u"");
    EXPECT_EQ(GetSADatFile(u"No such printer"), u"");
    EXPECT_EQ(GetPrnDllPath(u""), u"");
    EXPECT_EQ(GetInkInitNum(u"No such printer", 7), 7);
    EXPECT_EQ(GetCsicKind(u"No such printer"), 0);
    // Without a printer the size is left as the caller set it. A known model that lacks the keys
    // gets 0 instead.
    int width = 11, height = 22;
    GetBannerSize(u"No such printer", width, height);
    EXPECT_EQ(width, 11);
    EXPECT_EQ(height, 22);
    EXPECT_EQ(GetModelName(u"", u"/x", u"d"), u"");
}

TEST_F(PrinterDriverInfoTest, DataFileWithoutVifHasNoDriverInformation) {
    const std::string vif = "[User Mode Printer Driver Information]\nModelNameI=M\nSADatI=SA.DAT\n";
    const std::string sa = "[M]\nCsicKind=1\nInkInitNum=3\n";
    // Both names hold the same text, so only the extension decides, and its letter case does not
    // matter.
    for (const char* name : {"OWN.INF", "own.vif"}) {
        testing::Sandbox fresh;
        InstallOwnDriver(name, vif, sa);
        // A lower-case search is enough, as own.vif is the only name here with those letters.
        const bool isVif = std::string(name).find("vif") != std::string::npos;
        EXPECT_EQ(GetCsicKind(u"Own"), isVif ? 1 : 0) << name;
        // The stored 3 comes back as 4, because the lookup adds one; the fallback -5 comes back
        // unchanged.
        EXPECT_EQ(GetInkInitNum(u"Own", -5), isVif ? 4 : -5) << name;
        EXPECT_EQ(GetSADatFile(u"Own").empty(), !isVif) << name;
    }
}

TEST_F(PrinterDriverInfoTest, ModelNameChoices) {
    struct Case {
        std::string vif;
        std::u16string model;
    } cases[] = {
        {"[User Mode Printer Driver Information]\nModelNameI=First\n[CommonDrvInfo]\nModelName=Second\n", u"First"},
        {"[User Mode Printer Driver Information]\nModelNameI=\n[CommonDrvInfo]\nModelName=Second\n"
         "[Own Driver]\nDeviceName=Third\n",
         u"Second"},
        {"[CommonDrvInfo]\nModelName=\n[own driver]\nDeviceName=Third\n", u"Third"},
        {"[Other]\nDeviceName=Third\n", u""},
    };
    // The order is ModelNameI in the user mode section, ModelName in CommonDrvInfo, then
    // DeviceName in the section named after the driver. An empty value counts as missing and
    // passes the search on. The third case finds "own driver" for "Own Driver", so section names
    // match regardless of case; a DeviceName in some other section is not used.
    for (const Case& c : cases) {
        testing::Sandbox fresh;
        const std::u16string folder = InstallOwnDriver("OWN.VIF", c.vif);
        EXPECT_EQ(GetModelName(u"OWN.VIF", folder, u"Own Driver"), c.model) << c.vif;
    }
}

TEST_F(PrinterDriverInfoTest, InkInitNumValues) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{"4", 5}, {"  7  ", 8}, {"abc", 1}, {"-3", -2}, {"12x", 13},
                 {"99999999999", 42}, {"2147483647", 42}, {"", 42}};
    // The result is the leading number plus one: "12x" reads as 12 and gives 13, "abc" reads as 0
    // and gives 1. The fallback 42 is returned as it is for an empty value, for a number too large
    // for an int, and for 2147483647, where adding one would overflow.
    for (const Case& c : cases) {
        testing::Sandbox fresh;
        InstallOwnDriver("OWN.VIF", "[CommonDrvInfo]\nModelName=M\nSADat=SA.DAT\n",
                         std::string("[M]\nInkInitNum=") + c.value + "\n");
        EXPECT_EQ(GetInkInitNum(u"Own", 42), c.expected) << "\"" << c.value << "\"";
    }
}

TEST_F(PrinterDriverInfoTest, KnownModelWithoutKeys) {
    // The model's keys empty, or in another model's section only.
    for (const char* saDat : {"[M]\nPRNDLL=\n", "[Other]\nPRNDLL=lib.so\nInkInitNum=4\nCsicKind=1\nSOBunnerWidth=5\n"}) {
        SCOPED_TRACE(saDat);
        testing::Sandbox fresh;
        InstallOwnDriver("OWN.VIF", "[CommonDrvInfo]\nModelName=M\nSADat=SA.DAT\n", saDat);
        int width = 11, height = 22;
        GetBannerSize(u"Own", width, height);
        // Model and SA data file are both known here, so the size is overwritten with 0 although
        // no banner keys were found.
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        EXPECT_EQ(GetPrnDllPath(u"Own"), u"");  // even though the driver directory is known
        EXPECT_EQ(GetCsicKind(u"Own"), 0);
        // The fallback is not increased by one; a 4 here would mean that it had gone through the
        // same sum as a value from the file.
        EXPECT_EQ(GetInkInitNum(u"Own", 3), 3);
    }
}

TEST_F(PrinterDriverInfoTest, LongValuesAreCutByTheirBuffers) {
    // At 300 characters the name is longer than either buffer.
    const std::string longName(300, 'p');
    InstallOwnDriver("OWN.VIF", "[CommonDrvInfo]\nModelName=M\nSADat=SA.DAT\n[Invitation]\ninv=" + longName + "\n",
                     "[M]\nPRNDLL=" + longName + "\n");
    const std::u16string prn = GetPrnDllPath(u"Own");
    // Only the part after the last slash is measured, since the sandbox folder in front has no
    // fixed length. 259 characters fit a buffer of 260 with its terminator, and the 127 below fit
    // one of 128.
    EXPECT_EQ(prn.substr(prn.rfind(u'/') + 1).size(), 259u);
    const std::u16string folder = prn.substr(0, prn.rfind(u'/'));
    EXPECT_EQ(GetInvitationFileName(u"OWN.VIF", folder).size(), 127u);
}

TEST_F(PrinterDriverInfoTest, DriverFileWithoutFolderHasNoDirectory) {
    sandbox_.WriteFile("x/OWN.VIF", "[CommonDrvInfo]\nModelName=M\n");
    // The data file has a folder and the driver file has none. The empty result shows that the
    // directory is taken from the driver file alone.
    InstallDriver(u"Bare", u"Bare Driver", u"bare.so", Wide(sandbox_.Path("x/OWN.VIF")));
    CSF sf;
    ASSERT_TRUE(OpenPrinterHandle(u"Bare", sf));
    EXPECT_EQ(GetDriverDirectory(sf), u"");
}

TEST_F(PrinterDriverInfoTest, OnlineStateFollowsTheMachine) {
    platform::SetMachineSetting("online", "0");
    EXPECT_FALSE(IsInternetConnected());
    platform::SetMachineSetting("online", "1");
    EXPECT_TRUE(IsInternetConnected());
}

TEST_F(PrinterDriverInfoTest, RightToLeftText) {
    // One Hebrew letter at the end of Latin text is enough. The result is also left in the global
    // rightToLeftLayout, which the next call overwrites, so it reflects only the latest text asked
    // about.
    EXPECT_TRUE(IsRightToLeft(nullptr, u"abc \u05D0"));
    EXPECT_TRUE(rightToLeftLayout);
    EXPECT_FALSE(IsRightToLeft(nullptr, u"abc 123"));
    EXPECT_FALSE(rightToLeftLayout);
    EXPECT_FALSE(IsRightToLeft(nullptr, nullptr));
}

TEST_F(PrinterDriverInfoTest, ModuleDirectoryIsTheFolderOfThisProgram) {
    char self[4096] = {};
    // The readlink call adds no terminator; the zeroed buffer and the byte held back keep the path
    // a proper string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(GetModuleDirectory(), text::FromUtf8(std::filesystem::path(self).parent_path().string()));
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

TEST_F(PrinterDriverInfoTest, RightToLeftWindowStyleWins) {
    const win::HWND rtl = win::CreateWindowExW(win::WS_EX_RTLREADING, u"Static", u"caption", win::WS_POPUP, 0, 0, 10,
                                               10, nullptr, nullptr, nullptr, nullptr);
    const win::HWND plain =
        win::CreateWindowExW(0, u"Static", u"caption", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // A null window is accepted by IsRightToLeft, so without these checks a failed creation could
    // let the plain cases pass for the wrong reason.
    ASSERT_NE(rtl, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(IsRightToLeft(rtl, u"plain text"));
    EXPECT_FALSE(IsRightToLeft(plain, u"plain text"));
    EXPECT_TRUE(IsRightToLeft(plain, u"\u0627"));  // the text still counts
    win::DestroyWindow(rtl);
    win::DestroyWindow(plain);
}

}  // namespace
}  // namespace inkpopup::printer

namespace inkpopup::printer {
namespace {

// A file of the driver package that is gone: every lookup that needs it answers its
// default, the others still answer.
TEST_F(PrinterDriverInfoTest, MissingDriverFilesGiveDefaults) {
    struct Case {
        const char* removed;
        bool modelKnown;  // the driver information file is still there
    } cases[] = {{"VKPX100.VIF", false}, {"VKSADAT.DAT", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        testing::Sandbox fresh;
        const auto printer = Install();
        // The file goes after the installation, so the printer is still registered with a path
        // that now leads nowhere.
        std::filesystem::remove(printer.driverFolder / c.removed);
        const std::u16string folder = Wide(printer.driverFolder);
        EXPECT_EQ(GetModelName(folder + u"/VKPX100.VIF", folder, printer.driverName), c.modelKnown ? u"PX-100" : u"");
        // The SA data file's path comes from the driver information; the file is not looked at.
        EXPECT_EQ(GetSADatFile(printer.printerName), c.modelKnown ? folder + u"/VKSADAT.DAT" : u"");
        // The library name needs both files, the first for the model and the second for its
        // section, so removing either one empties it. The ink number and CSIC kind behave alike.
        EXPECT_EQ(GetPrnDllPath(printer.printerName), u"");
        EXPECT_EQ(GetInkInitNum(printer.printerName, 7), 7);
        EXPECT_EQ(GetCsicKind(printer.printerName), 0);
        int width = 11, height = 22;
        GetBannerSize(printer.printerName, width, height);
        // Written (as 0) once a model and an SA data file are known, else left alone.
        EXPECT_EQ(width, c.modelKnown ? 0 : 11);
        EXPECT_EQ(height, c.modelKnown ? 0 : 22);
        EXPECT_EQ(GetInvitationFileName(u"VKPX100.VIF", folder), c.modelKnown ? u"eregistration" : u"");
        CBidirection bid;
        // With no library path to be had, there is nothing to load and the result is 0.
        EXPECT_EQ(bid.BIDLoading(printer.printerName), 0);
    }
}

}  // namespace
}  // namespace inkpopup::printer
