/*
 * Checks the file-based spooler, which keeps its printers, jobs and drivers as records under the
 * sandbox root. The fixture installs one driver and one shared printer, and the tests then change
 * that inventory through the free functions and read it back through printer handles. A handle
 * refers to a printer by name and sees later changes, so several tests alter or remove a printer
 * while a handle is open. Failures are checked through returned codes or through LastError().
 */
#include "platform/spooler/spooler.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::spooler {
namespace {

constexpr char16_t kDriver[] = u"VORNAK XP-100 Series";
// The backslashes, blank and parentheses also exercise the escaping of record file names.
constexpr char16_t kShared[] = u"\\\\srv\\XP-100 (shared)";

class SpoolerTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        // The driver goes in first, because AddPrinter refuses a printer whose driver is not
        // known.
        DriverInfo3 driver;
        driver.name = kDriver;
        driver.driverPath = text::FromUtf8((PrinterDriverDirectory() / "K_XP100.DRV").string());
        driver.dataFile = u"K_XP100.VIF";
        driver.configFile = u"K_XP100UI.DLL";
        driver.dependentFiles = {u"K_XP100.SAD", u"K_QHMRT1.DLL"};
        ASSERT_EQ(AddDriver(driver), ERROR_SUCCESS);
        PrinterInfo2 printer;
        printer.printerName = kShared;
        printer.driverName = kDriver;
        printer.portName = u"USB001";
        printer.attributes = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL;
        ASSERT_EQ(AddPrinter(printer), ERROR_SUCCESS);
    }

    // Opens a fresh handle for each call and returns the document names in queue order. A failed
    // enumeration is reported as a test failure and then treated as an empty list, so callers need
    // not tell the two apart.
    std::vector<std::u16string> Documents(DWORD first, DWORD count) {
        PrinterHandle h;
        EXPECT_TRUE(OpenPrinter(kShared, h));
        std::optional<std::vector<JobInfo1>> jobs = h.EnumJobs1(first, count);
        EXPECT_TRUE(jobs.has_value());
        std::vector<std::u16string> names;
        for (const JobInfo1& j : jobs.value_or(std::vector<JobInfo1>())) names.push_back(j.document);
        return names;
    }
};

TEST_F(SpoolerTest, OpenPrinterByNameWithoutRegardToCase) {
    PrinterHandle h;
    EXPECT_FALSE(OpenPrinter(u"", h));
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    // Part of a name is not enough, even though the printer's name contains it.
    EXPECT_FALSE(OpenPrinter(u"XP-100", h));
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(h.IsOpen());
    ASSERT_TRUE(OpenPrinter(u"\\\\SRV\\xp-100 (SHARED)", h));
    EXPECT_EQ(h.name(), kShared) << "the inventory's spelling";
    EXPECT_EQ(h.access(), PRINTER_ACCESS_USE);
    EXPECT_TRUE(h.Close());
    // The first Close ended the handle, so a second one fails and later queries give no value.
    EXPECT_FALSE(h.Close());
    EXPECT_EQ(LastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(h.GetPrinter2().has_value());
}

TEST_F(SpoolerTest, PrinterAndDriverRecords) {
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(kShared, h));
    std::optional<PrinterInfo2> p = h.GetPrinter2();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->printerName, kShared);
    EXPECT_EQ(p->driverName, kDriver);
    EXPECT_EQ(p->portName, u"USB001");
    EXPECT_EQ(p->attributes, PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL);
    // SetUp leaves the print processor unset, so this is a default; the driver's environment below
    // is another.
    EXPECT_EQ(p->printProcessor, u"WinPrint");
    EXPECT_EQ(p->jobs, 0u);
    std::optional<DriverInfo3> d = h.GetPrinterDriver3();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, kDriver);
    EXPECT_EQ(d->driverPath, text::FromUtf8((PrinterDriverDirectory() / "K_XP100.DRV").string()));
    EXPECT_EQ(d->dataFile, u"K_XP100.VIF");
    EXPECT_EQ(d->configFile, u"K_XP100UI.DLL");
    EXPECT_EQ(d->environment, u"Windows x64");
    EXPECT_EQ(d->dependentFiles, (std::vector<std::u16string>{u"K_XP100.SAD", u"K_QHMRT1.DLL"}));
    // Backslashes become %5C and the parentheses %28 and %29, while blanks and hyphens stay as
    // they are.
    EXPECT_TRUE(std::filesystem::exists(SpoolerFolder() / "printers" / "%5C%5Csrv%5CXP-100 %28shared%29.printer"));
}

TEST_F(SpoolerTest, EnumJobsGivesDocumentNamesFromAPosition) {
    EXPECT_TRUE(Documents(0, 2).empty()) << "an empty queue is no failure";
    // The outer blanks, percent sign, quotes and line break would be lost or would break up a
    // line-based record if they were stored unescaped.
    const std::u16string docs[] = {u"Local DownLevel Document", u" 100% \"done\"\nreport ", u"<<<*** Checking printer status. ***>>>"};
    DWORD ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        JobInfo1 job;
        job.document = docs[i];
        ASSERT_EQ(AddJob(kShared, job, &ids[i]), ERROR_SUCCESS);
    }
    // Job numbers run on by one within the queue.
    EXPECT_EQ(ids[1], ids[0] + 1);
    // The first value is a zero-based position and the second an upper limit. With three jobs, 2
    // and 5 give just the last one, and starting at 3 gives an empty list, not a failure.
    struct Case {
        DWORD first;
        DWORD count;
        std::vector<std::u16string> expected;
    } cases[] = {
        {0, 2, {docs[0], docs[1]}},
        {0, 9, {docs[0], docs[1], docs[2]}},
        {2, 5, {docs[2]}},
        {3, 1, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Documents(c.first, c.count), c.expected) << c.first << "," << c.count;
    ASSERT_EQ(RemoveJob(kShared, ids[0]), ERROR_SUCCESS);
    EXPECT_EQ(RemoveJob(kShared, ids[0]), ERROR_INVALID_PARAMETER);
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(kShared, h));
    std::optional<std::vector<JobInfo1>> jobs = h.EnumJobs1(0, 1);
    ASSERT_TRUE(jobs && jobs->size() == 1);
    // The second job keeps its number but moves up to position 1 once the job ahead of it is gone.
    // Positions are counted from 1, unlike the zero-based argument of EnumJobs1.
    EXPECT_EQ((*jobs)[0].jobId, ids[1]);
    EXPECT_EQ((*jobs)[0].position, 1u);
    EXPECT_EQ((*jobs)[0].printerName, kShared);
    // Counts the whole queue, three added less one removed, although the enumeration above asked
    // for one job.
    EXPECT_EQ(h.GetPrinter2()->jobs, 2u);
}

TEST_F(SpoolerTest, InventoryChangesAreChecked) {
    PrinterInfo2 p;
    p.driverName = kDriver;
    EXPECT_EQ(AddPrinter(p), ERROR_INVALID_PRINTER_NAME);
    // Differs from the fixture's printer in case alone, which still counts as the same name.
    p.printerName = u"\\\\SRV\\xp-100 (shared)";
    EXPECT_EQ(AddPrinter(p), ERROR_PRINTER_ALREADY_EXISTS);
    p.printerName = u"Other";
    p.driverName = u"Unknown driver";
    EXPECT_EQ(AddPrinter(p), ERROR_UNKNOWN_PRINTER_DRIVER);
    // The code is returned and also left as the last error.
    EXPECT_EQ(LastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
    // The fixture's printer still uses this driver.
    EXPECT_EQ(RemoveDriver(kDriver), ERROR_PRINTER_DRIVER_IN_USE);
    // The attempt to add this printer was refused above, so it must have left nothing behind.
    EXPECT_EQ(RemovePrinter(u"Other"), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(AddJob(u"Other", JobInfo1{}), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerTest, SetPrinterKeepsTheQueueAndRemovalClosesTheDoor) {
    JobInfo1 job;
    job.document = u"page";
    ASSERT_EQ(AddJob(kShared, job), ERROR_SUCCESS);
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(kShared, h));
    // Starts from the stored record, so the name stays the same and SetPrinter finds the printer
    // to change.
    PrinterInfo2 changed = *h.GetPrinter2();
    changed.portName = u"USB002";
    changed.attributes = PRINTER_ATTRIBUTE_LOCAL;
    ASSERT_EQ(SetPrinter(changed), ERROR_SUCCESS);
    // The handle was opened before the change, so it must read the current record and not a copy
    // taken at opening.
    EXPECT_EQ(h.GetPrinter2()->portName, u"USB002");
    EXPECT_EQ(h.GetPrinter2()->attributes, PRINTER_ATTRIBUTE_LOCAL);
    EXPECT_EQ(Documents(0, 2), (std::vector<std::u16string>{u"page"}));
    ASSERT_EQ(RemovePrinter(kShared), ERROR_SUCCESS);
    EXPECT_FALSE(h.GetPrinter2().has_value());
    // The handle itself is still open, so the error names the missing printer and not an invalid
    // handle.
    EXPECT_EQ(LastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(h.EnumJobs1(0, 2).has_value());
    // Allowed now that no printer uses the driver; compare the in-use refusal in the test above.
    EXPECT_EQ(RemoveDriver(kDriver), ERROR_SUCCESS);
    EXPECT_TRUE(EnumPrinterDrivers().empty());
}

TEST_F(SpoolerTest, DriversAreReinstalledInPlaceAndListedByName) {
    DriverInfo3 other;
    other.name = u"ACME Writer";
    other.driverPath = u"/opt/acme/acme.drv";
    ASSERT_EQ(AddDriver(other), ERROR_SUCCESS);
    DriverInfo3 again;
    // The name matches the fixture's driver except for case, so this replaces that record and the
    // total stays at two.
    again.name = u"vornak xp-100 series";
    again.dataFile = u"NEW.VIF";
    ASSERT_EQ(AddDriver(again), ERROR_SUCCESS);
    std::vector<DriverInfo3> drivers = EnumPrinterDrivers();
    ASSERT_EQ(drivers.size(), 2u);
    // Added after the fixture's driver but listed before it, which shows the order is by name and
    // not by installation.
    EXPECT_EQ(drivers[0].name, u"ACME Writer");
    EXPECT_EQ(drivers[1].dataFile, u"NEW.VIF");
    EXPECT_EQ(AddDriver(DriverInfo3{}), ERROR_INVALID_PARAMETER);
}

TEST_F(SpoolerTest, HandWrittenRecordsAreRead) {
    // The file name has nothing to do with the printer's name, which comes from the Name key.
    // Blanks around a value are trimmed before escapes are decoded, so the %20 survives as a
    // leading blank in the document name. The attributes are given in hexadecimal, and the job
    // number is taken from the section heading.
    sandbox_.WriteFile("spool/printers/anything.printer",
                       "# written by hand\n[Printer]\nName = Hand Made \nDriver=VORNAK XP-100 Series\nPort=LPT1:\n"
                       "Attributes=0x48\n\n[Job 7]\nDocument=  %20spaced\n");
    PrinterHandle h;
    ASSERT_TRUE(OpenPrinter(u"hand made", h));
    EXPECT_EQ(h.GetPrinter2()->attributes, 0x48u);
    EXPECT_EQ(h.GetPrinterDriver3()->name, kDriver);
    std::optional<std::vector<JobInfo1>> jobs = h.EnumJobs1(0, 5);
    ASSERT_TRUE(jobs && jobs->size() == 1);
    EXPECT_EQ((*jobs)[0].jobId, 7u);
    EXPECT_EQ((*jobs)[0].document, u" spaced");
    EXPECT_EQ(PrinterNames(), (std::vector<std::u16string>{u"Hand Made", kShared}));
}

TEST_F(SpoolerTest, LongAndUnusualNamesGetSafeFileNames) {
    // 300 of these letters take 600 bytes in UTF-8, well over the usual limit of 255 bytes for one
    // file name.
    std::u16string longName(300, u'\u05D0');
    const std::u16string names[] = {longName, u"../../escape", u".hidden", u"a/b\\c:d*?"};
    for (const std::u16string& name : names) {
        PrinterInfo2 p;
        p.printerName = name;
        p.driverName = kDriver;
        ASSERT_EQ(AddPrinter(p), ERROR_SUCCESS) << text::ToUtf8(name);
        PrinterHandle h;
        EXPECT_TRUE(OpenPrinter(name, h)) << text::ToUtf8(name);
    }
    // The printer folder lies two levels below the root, so an unescaped "../../escape" would show
    // up here as an extra entry.
    for (const auto& e : std::filesystem::directory_iterator(sandbox_.root())) {
        std::string f = e.path().filename().string();
        EXPECT_TRUE(f == "spool" || f == "tmp" || f == "registry" || f == "run" || f == "ProgramData") << f;
    }
    for (const auto& e : std::filesystem::directory_iterator(SpoolerFolder() / "printers")) {
        std::string f = e.path().filename().string();
        EXPECT_LE(f.size(), 255u);
        // A leading dot would make the record a hidden file, or let a name act as a relative path.
        EXPECT_NE(f.front(), '.');
    }
}

TEST_F(SpoolerTest, ConcurrentJobsAllGetTheirOwnNumber) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends to its own element, so the lists
    // need no lock. They are read after the joins.
    std::vector<std::vector<DWORD>> ids(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ids] {
            for (int i = 0; i < 10; ++i) {
                JobInfo1 job;
                job.document = text::FromUtf8("doc " + std::to_string(t) + "/" + std::to_string(i));
                DWORD id = 0;
                // A failed add is left out here and shows up as a total below 40, which is 4
                // threads times 10 jobs. A number handed out twice would shrink the set in the
                // same way.
                if (AddJob(kShared, job, &id) == ERROR_SUCCESS) ids[t].push_back(id);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<DWORD> unique;
    for (const auto& list : ids) unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), 40u);
    // The limit of 100 is above the 40 expected, so surplus jobs would be noticed too.
    EXPECT_EQ(Documents(0, 100).size(), 40u);
}

}  // namespace
}  // namespace inkpopup::platform::spooler
