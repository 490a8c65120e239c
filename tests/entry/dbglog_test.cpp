/*
 * Exercises CDbgLog against a sandbox: which registry values turn it on, which file it picks, how
 * a line is prefixed, encoded and ended, and how a byte dump is laid out. The registry tests set
 * the switch, and the trace folder where they need it, before they construct the log, then compare
 * the file's text or a snapshot of the sandbox with the expected state. Where tick prefixes are
 * compared, a scoped clock pins the tick first. The dump test goes round the registry by handing
 * the log its path.
 */
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "tests/support/sandbox.h"

namespace inkpopup {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

class TraceTest : public testing::SandboxTest {
protected:
    fs::path TraceFolder() const { return platform::CommonAppDataFolder() / "VORNAK" / "QVM3"; }
    fs::path TraceFile() const { return TraceFolder() / "K_R72QP.log"; }
    // Stores raw binary, so a test chooses the byte count as well as the value. A failing ASSERT
    // returns from this helper only: the failure is recorded, but the calling test runs on.
    void SetSwitch(const void* data, reg::DWORD size) {
        reg::Key key;
        ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue(u"log", reg::REG_BINARY, data, size), reg::ERROR_SUCCESS);
    }
    std::string Trace() const { return testing::ReadFile(TraceFile()); }
    // Every path below the sandbox root with its size and modification time.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot() const {
        std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> all;
        for (const auto& e : fs::recursive_directory_iterator(sandbox_.root())) {
            std::error_code ec;
            uintmax_t size = e.is_regular_file() ? e.file_size(ec) : 0;
            // Folders are listed too, with size 0. Their modification time changes when an entry
            // is added or removed, so even a file that was created and deleted again shows up as a
            // difference.
            all[e.path().string()] = {size, e.last_write_time(ec)};
        }
        return all;
    }
};

TEST_F(TraceTest, SwitchOffCreatesNothing) {
    fs::create_directories(TraceFolder());
    const uint8_t zero[4] = {0, 0, 0, 0};
    // The first four bytes alone would read as a little-endian 1, so it is the length that has to
    // keep the trace off.
    const uint8_t tooLong[5] = {1, 0, 0, 0, 0};
    struct Case {
        const char* what;
        const uint8_t* data;
        reg::DWORD size;
    } cases[] = {{"absent", nullptr, 0}, {"zero", zero, 4}, {"longer than four bytes", tooLong, 5}};
    for (const Case& c : cases) {
        // The absent case has to stay first: the other cases leave their value in the registry for
        // whatever follows.
        if (c.data) SetSwitch(c.data, c.size);
        CDbgLog log;
        EXPECT_FALSE(log.IsOn()) << c.what;
        log.Write(u"enter X.\n");
        log.DumpBytes("abc", 3);
        EXPECT_FALSE(fs::exists(TraceFile())) << c.what;
    }
}

TEST_F(TraceTest, LinesCarryTheTickPrefixAndEndInCrLf) {
    const uint8_t on[1] = {1};
    SetSwitch(on, 1);
    fs::create_directories(TraceFolder());
    CDbgLog log;
    ASSERT_EQ(log.Path(), TraceFile().u16string());
    platform::kernel::ScopedClock clock(0, 1234);
    log.Write(u"enter %s.\n", u"CSimpleBrowser::Navigate");
    clock.SetTick(2147483648u);  // above 2^31: printed as a negative long
    log.Write(u"value = %ld.\n", 5);
    log.WriteRaw(u"raw\n");
    // 1234 is padded to eight digits. 2147483648 wraps to -2147483648 in 32 bits, and its eleven
    // characters are kept although the width is eight. The raw line gets no tick, but its line
    // feed still becomes CR LF.
    EXPECT_EQ(Trace(), "00001234: enter CSimpleBrowser::Navigate.\r\n-2147483648: value = 5.\r\nraw\r\n");
}

TEST_F(TraceTest, MissingFolderFailsSilently) {
    // Only the last byte is set, so a check of the first byte alone would take this switch for
    // off.
    const uint8_t on[4] = {0, 0, 0, 1};
    SetSwitch(on, 4);
    fs::create_directories(platform::CommonAppDataFolder());  // but not VORNAK/QVM3
    CDbgLog log;
    EXPECT_TRUE(log.IsOn());
    EXPECT_EQ(log.Path(), TraceFile().u16string());
    const auto before = Snapshot();
    log.Write(u"lost\n");  // VORNAK/QVM3 is not there: nothing is written, nothing fails
    log.DumpBytes("abc", 3);
    EXPECT_FALSE(fs::exists(TraceFile()));
    EXPECT_EQ(Snapshot(), before) << "nothing is created anywhere else either";
}

// Where the common application data folder is unknown, the trace goes to the temporary
// folder, this system's place of last resort.
TEST_F(TraceTest, WithoutTheCommonApplicationDataFolderTheTraceGoesToTheTemporaryFolder) {
    const uint8_t on[4] = {1, 0, 0, 0};
    SetSwitch(on, 4);
    ASSERT_FALSE(fs::exists(platform::CommonAppDataFolder()));
    CDbgLog log;
    const fs::path file = platform::TempFolder() / "K_R72QP.log";
    EXPECT_EQ(log.Path(), file.u16string());
    platform::kernel::ScopedClock clock(0, 7);
    log.Write(u"enter FY07BrisvoPopup.\n");
    EXPECT_EQ(testing::ReadFile(file), "00000007: enter FY07BrisvoPopup.\r\n");
    EXPECT_FALSE(fs::exists(platform::CommonAppDataFolder())) << "the folder is never created";
}

TEST_F(TraceTest, SwitchOffTouchesNoFileAnywhere) {
    // With the folder in place a write could succeed, so only the switch holds it back.
    fs::create_directories(TraceFolder());
    const uint8_t zero[4] = {0, 0, 0, 0};
    SetSwitch(zero, 4);
    CDbgLog log;
    ASSERT_FALSE(log.IsOn());
    const auto before = Snapshot();
    log.Write(u"enter %s.\n", u"X");
    log.WriteRaw(u"raw\n");
    log.DumpBytes("abcdefghijklmnopq", 17);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(TraceTest, LinesAreAppendedAndNeverTruncated) {
    const uint8_t on[1] = {1};
    SetSwitch(on, 1);
    fs::create_directories(TraceFolder());
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/K_R72QP.log", "earlier\r\n");
    // Under UTF-8 the character U+200E comes out as the three bytes E2 80 8E expected below.
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "UTF-8"));
    CDbgLog log;
    platform::kernel::ScopedClock clock(0, 99999999);
    log.Write(u"a=%d b=%u c=%08X d=%c e=%%\n", -1, 4294967295u, 0xABCu, u'\u200E');
    clock.SetTick(123456789);  // more than eight digits: printed in full
    log.Write(u"x\n");
    EXPECT_EQ(Trace(), "earlier\r\n99999999: a=-1 b=4294967295 c=00000ABC d=\xE2\x80\x8E e=%\r\n123456789: x\r\n");
}

TEST_F(TraceTest, TheTextIsWrittenInTheAnsiCodePage) {
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    const uint8_t on[1] = {1};
    SetSwitch(on, 1);
    fs::create_directories(TraceFolder());
    CDbgLog log;
    platform::kernel::ScopedClock clock(0, 1);
    // In CP1252 é is the single byte E9, where UTF-8 would give C3 A9.
    log.Write(u"FriendlyName(\"%s\").\n", u"Caf\u00E9");
    EXPECT_EQ(Trace(), "00000001: FriendlyName(\"Caf\xE9\").\r\n");
}

TEST(TraceDump, RowsOfZeroThreeAndSeventeenBytes) {
    testing::Sandbox sandbox;
    const fs::path file = sandbox.Path("dump.log");
    CDbgLog log(file.u16string());
    const std::string header =
        "\r\nAddr     : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F : 0123456789ABCDEF\r\n"
        "---------+-------------------------------------------------+-----------------\r\n";
    log.DumpBytes("", 0);
    EXPECT_EQ(testing::ReadFile(file), header + "\r\n");
    // Dumps are appended, so without this the next comparison would also see the earlier one.
    fs::remove(file);

    log.DumpBytes("AB\n", 3);
    // Each missing byte is filled with three blanks, here 13 * 3 = 39, which keeps the text column
    // in place. The line feed 0A appears there as a dot.
    EXPECT_EQ(testing::ReadFile(file), header + "00000000 : 41 42 0A " + std::string(13 * 3, ' ') + ": AB.\r\n\r\n");
    fs::remove(file);

    const char seventeen[] = "0123456789abcdef\x7f";
    // The array has 18 bytes with its terminator, and 17 are dumped: sixteen fill the first row,
    // and 7F stands alone in the row at offset 0x10.
    log.DumpBytes(seventeen, 17);
    EXPECT_EQ(testing::ReadFile(file),
              header +
                  "00000000 : 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 : 0123456789abcdef\r\n"
                  "00000010 : 7F " + std::string(15 * 3, ' ') + ": .\r\n\r\n");
    fs::remove(file);

    // A null pointer or a negative length writes not even the header, unlike the valid dump of
    // zero bytes above.
    log.DumpBytes(nullptr, 4);
    log.DumpBytes("x", -1);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace inkpopup
