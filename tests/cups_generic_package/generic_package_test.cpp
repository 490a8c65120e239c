/*
 * Checks that queues without a maker's package fall back to the generic CUPS package, and that the
 * package's own files are complete. The GenericPackageTest fixture starts a private server with
 * three queues and points the machine settings at it and at two package folders; its tests then go
 * through the module's ordinary lookups, ink reading and invitation check, which must find the
 * queues by name. The GenericPackageFilesTest tests need no server: they install the generic
 * package alone and open its string files and resource modules directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "entry/context/string_file.h"
#include "entry/dbglog.h"
#include "invitation/qvm3_user_control.h"
#include "platform/registry/registry.h"
#include "platform/core/root.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resources.h"
#include "platform/spooler/driver_packages.h"
#include "platform/text/text.h"
#include "printer/bidirection.h"
#include "printer/monitor_data.h"
#include "printer/serial_id.h"
#include "printer/sf.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup {
namespace {

namespace fs = std::filesystem;
using testing::CupsServer;
using testing::InkReport;
using testing::QueueOptions;

// The build passes this folder in as a macro, so the tests look at the package it names and not at
// a copy in the sandbox.
const fs::path kPackage = INKPOPUP_GENERIC_PACKAGE;

// Queues of a private cupsd seen by the module's printer lookups, with the generic package
// and a maker's package installed.
class GenericPackageTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on the
    // server, the settings and all three queues.
    void SetUp() override {
        ASSERT_TRUE(cups_.Running()) << cups_.Diagnostics();
        ASSERT_TRUE(platform::SetMachineSetting("spooler", "cups"));
        // The setting is a list of folders separated by a colon; the second one lies in the
        // sandbox and gets its driver record just below.
        ASSERT_TRUE(platform::SetMachineSetting("driver_packages",
                                                kPackage.string() + ":" + sandbox_.Path("maker").string()));
        // The record names only MFG and MDL while the Acme42 queue's id also has SN:ABC123, so a
        // match must not demand that the two ids are equal.
        sandbox_.WriteFile("maker/acme.driver",
                           "[Driver]\nName=Acme InkJet Series\nDriverPath=ACME.DRV\nDataFile=ACME.VIF\n"
                           "[Models]\nDeviceId=MFG:Acme;MDL:InkJet 42;\n");
        QueueOptions acme;
        acme.makeAndModel = "Acme InkJet 42";
        acme.deviceId = "MFG:Acme;MDL:InkJet 42;SN:ABC123;";
        QueueOptions other;
        other.makeAndModel = "Zeta Laser 9";
        other.deviceId = "MFG:Zeta;MDL:Laser 9;";
        ASSERT_TRUE(cups_.AddQueue("Acme42", acme)) << cups_.Diagnostics();
        ASSERT_TRUE(cups_.AddQueue("Zeta9", other)) << cups_.Diagnostics();
        // This queue has no device id at all, the second way to end up without a maker's package;
        // Zeta9 has an id that no record names.
        ASSERT_TRUE(cups_.AddQueue("plain")) << cups_.Diagnostics();
    }

    // Declared before the server so that it is built first and destroyed last.
    testing::Sandbox sandbox_;
    CupsServer cups_;
};

TEST_F(GenericPackageTest, QueuesWithoutAMakersPackageGetTheGenericOne) {
    // The counter-check: with a matching record the maker's driver wins, although the generic
    // package is installed too and listed first.
    EXPECT_EQ(printer::DriverNameOfPrinter(u"Acme42"), u"Acme InkJet Series");
    for (const char16_t* queue : {u"Zeta9", u"plain"}) {
        EXPECT_EQ(printer::DriverNameOfPrinter(queue), u"Generic CUPS Printer") << text::ToUtf8(queue);
        EXPECT_EQ(printer::ModelNameOfPrinter(queue), u"CUPS Printer");
        EXPECT_EQ(printer::GetPrnDllPath(queue), text::FromUtf8((kPackage / "libinkpopup_ipp_printer.so").string()));
        EXPECT_EQ(printer::GetSADatFile(queue), text::FromUtf8((kPackage / "GENERIC.DAT").string()));
        // Starting from zero makes a lookup that writes nothing fail the checks for 600 and 130.
        int width = 0, height = 0;
        printer::GetBannerSize(queue, width, height);
        EXPECT_EQ(width, 600);
        EXPECT_EQ(height, 130);
    }
    printer::CQVMDatReader monitorData;
    EXPECT_EQ(monitorData.GetDatDword(u"plain", u"Software\\Vornak\\QVM3\\Driver\\Generic CUPS Printer",
                                      u"HvuMonitoring"),
              0)
        << "no maker's programme to invite to";
}

TEST_F(GenericPackageTest, ThePackagesPrinterLibraryReadsTheCartridgesOfTheQueue) {
    ASSERT_TRUE(cups_.Report("Zeta9", InkReport::Cmyk({60, 8, 30, 0}))) << cups_.Diagnostics();
    printer::CBidirection bid;
    // The library has to be loaded for a queue before the calls below can ask it anything; 1 means
    // that it loaded.
    ASSERT_EQ(bid.BIDLoading(u"Zeta9"), 1);
    // The codes are the marker names in the order reported, whatever their levels: Yellow is
    // listed although it stands at 0.
    EXPECT_EQ(printer::GetCartridgeCodes(bid, u"Zeta9"), u"IA:00;Black,Cyan,Magenta,Yellow;");
    // The expected model is the MDL part of the device id, "Laser 9", and not the make and model
    // text "Zeta Laser 9".
    EXPECT_EQ(bid.PrGetModelIdByComminication(u"Zeta9"), u"Laser 9");
    EXPECT_EQ(bid.PrGetGoVornakUrl(u"Zeta9", 7, nullptr), u"") << "the generic package has no web service";
    EXPECT_EQ(bid.PrIsAcceptPromotion(u"Zeta9", 2), 0);
    bid.BIDUnLoading();

    printer::CBidirection none;
    // Loading succeeds even though nothing was ever printed to this queue; the lack of markers
    // shows only in the empty codes.
    ASSERT_EQ(none.BIDLoading(u"plain"), 1);
    EXPECT_EQ(printer::GetCartridgeCodes(none, u"plain"), u"") << "a queue that reports no markers";
}

TEST_F(GenericPackageTest, TheInvitationsPrintingCheckSeesTheQueuesJobs) {
    namespace reg = platform::registry;
    reg::Key traceKey;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, traceKey), 0);
    // The test judges by the trace alone, so tracing is switched on before the log is reset and
    // the first question asked.
    ASSERT_EQ(traceKey.WriteDword(u"log", 1), 0);
    ResetDbgLog();
    // Has to equal the module's message letter for letter, its spelling included, or the search
    // would miss it.
    const std::string printingNow = "This chance is skiped. Because printing now. (by TrayIcon)";
    // Returns only what the step added, by cutting off as many bytes as the log held before. This
    // relies on the log growing at its end: were it shortened during the step, substr would throw.
    auto traceAfter = [&](auto step) {
        const std::string before = testing::ReadFile(text::ToUtf8(DbgLog().Path()));
        step();
        return testing::ReadFile(text::ToUtf8(DbgLog().Path())).substr(before.size());
    };
    // A new control object is used for each question, so nothing kept in the first one can
    // influence the second. The answer is dropped, since a refusal alone would not tell its
    // reason.
    auto ask = [] { invitation::CQvm3UserControl().IsAllowInvitation(u"plain", u"Generic CUPS Printer", nullptr, 1); };

    EXPECT_EQ(traceAfter(ask).find(printingNow), std::string::npos) << "an empty queue";
    // The job is held so that it is still in the queue when the question is asked; a normal job
    // might already have finished.
    ASSERT_TRUE(cups_.PrintJob("plain", true)) << cups_.Diagnostics();
    EXPECT_NE(traceAfter(ask).find(printingNow), std::string::npos) << "a held job of the user";
    ResetDbgLog();
}

TEST(GenericPackageFilesTest, RecordResourceModulesAndStringFiles) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(platform::SetMachineSetting("driver_packages", kPackage.string()));
    std::vector<platform::spooler::DriverPackage> packages = platform::spooler::InstalledDriverPackages();
    // Must stop the test on failure, as everything below reads packages[0].
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_TRUE(packages[0].generic);
    EXPECT_EQ(packages[0].driver.driverPath, text::FromUtf8((kPackage / "GENERIC.DRV").string()));
    for (const char* file : {"GENERIC.VIF", "GENERIC.DAT", "IPPPRN.INI", "libinkpopup_ipp_printer.so"})
        EXPECT_TRUE(fs::exists(kPackage / file)) << file;

    const platform::spooler::PopupFiles& popup = packages[0].popup;
    EXPECT_EQ(popup.stringModule, kPackage / "INKGSTR.DLL");
    EXPECT_EQ(popup.singleStringModule, kPackage / "INKGSTR1.DLL");
    EXPECT_EQ(popup.bitmapModule, kPackage / "INKGBMP.DLL");
    EXPECT_EQ(popup.stringFile, kPackage / "UT_English.ini");
    EXPECT_EQ(popup.stringFileRightToLeft, kPackage / "UT_Hebrew.ini");
    for (const char* module : {"INKGSTR.DLL", "INKGSTR1.DLL", "INKGBMP.DLL"}) {
        // EXPECT rather than ASSERT lets the remaining modules be tried after one fails, which is
        // why the handle is checked before it is freed.
        win::HINSTANCE h = platform::resources::LoadDataModule(kPackage / module);
        EXPECT_NE(h, nullptr) << module;
        if (h) platform::resources::FreeDataModule(h);
    }
    struct Case {
        const char* file;
        const char16_t* buyInk;
    } cases[] = {{"UT_English.ini", u"Buy Ink"}, {"UT_Hebrew.ini", u"רכישת דיו"}};
    // The same identifier is looked up in both files, so each language has to define it under that
    // one name.
    for (const Case& c : cases) {
        EXPECT_EQ(entry::LoadStringFromStringFile(text::FromUtf8((kPackage / c.file).string()), u"IDS_STRING_BUYINK"),
                  c.buyInk)
            << c.file;
    }
}

// A printer with two to eight inks gets a string module whose gauge row has as many
// places (gauge, name and code label each), laid out inside the ink levels group; the
// module turns away any other count.
TEST(GenericPackageFilesTest, EveryInkCountHasAGaugeRowOfItsSize) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(platform::SetMachineSetting("driver_packages", kPackage.string()));
    const std::vector<platform::spooler::DriverPackage> packages = platform::spooler::InstalledDriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    for (size_t inks = 2; inks <= 8; ++inks) {
        const fs::path file = packages[0].popup.StringModuleFor(inks);
        win::HINSTANCE module = platform::resources::LoadDataModule(file);
        // Stops at the first module that fails to load, since the resource lookup below needs a
        // valid handle.
        ASSERT_NE(module, nullptr) << file;
        const auto bytes = platform::resources::FindResourceData(module, 5 /* RT_DIALOG */, 17500);
        const auto dialog = platform::resources::ParseDialogTemplate(bytes);
        ASSERT_TRUE(dialog) << file;
        std::map<uint32_t, const platform::resources::DialogItemTemplate*> items;
        // Indexes the controls by id. The map holds pointers into dialog->items, so it must not
        // outlive this pass of the loop.
        for (const auto& item : dialog->items) items[item.id] = &item;
        // Nine places are tried, one more than the largest row, so a surplus place is noticed even
        // in the module for eight inks.
        for (uint32_t place = 0; place < 9; ++place) {
            // Each place has three controls whose ids lie ten apart. With three inks, place 2
            // needs 17562, 17572 and 17582, while 17563, 17573 and 17583 must be absent.
            for (uint32_t control : {17560 + place, 17570 + place, 17580 + place}) {
                EXPECT_EQ(items.count(control), place < inks ? 1u : 0u) << inks << " inks, control " << control;
                // The count is tested again because a failed EXPECT does not stop the loop, and
                // operator[] would insert a null pointer for a missing id.
                if (place < inks && items.count(control)) {
                    const auto& item = *items[control];
                    EXPECT_GE(item.x, 53) << inks << " inks, control " << control;
                    // The right edge is the left edge plus the width, so a control at x 400 may be
                    // at most 18 wide.
                    EXPECT_LE(item.x + item.cx, 418) << inks << " inks, control " << control;
                }
            }
        }
        platform::resources::FreeDataModule(module);
    }
    // Six inks use the same file as the package's plain stringModule, so the fallback for nine can
    // be recognised by its name.
    EXPECT_EQ(packages[0].popup.StringModuleFor(6), kPackage / "INKGSTR.DLL");
    EXPECT_EQ(packages[0].popup.StringModuleFor(9), kPackage / "INKGSTR.DLL") << "no row of nine: the six-place one";
}

}  // namespace
}  // namespace inkpopup
