/*
 * Checks the shell layer against a sandbox root: the special folders, the temporary path, and the
 * opening of an address. An open is observed in two ways. Either a recorder program is set as the
 * handler and its arguments come back through a FIFO, or a hook receives the address inside the
 * test process. The FIFO has to exist before the address is opened, and it is read after the open
 * call has returned.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::shell {
namespace {

namespace fs = std::filesystem;

class ShellTest : public testing::SandboxTest {
protected:
    // The hook is set through a free function and does not belong to the fixture. One left behind
    // could be called by a later test after the locals it captured are gone.
    void TearDown() override { SetOpenHook({}); }

    // Points the handler at the recorder and its log at a FIFO, so that reading the log
    // waits for the recorder's one write.
    fs::path UseRecorder() {
        EXPECT_TRUE(SetMachineSetting("shell_open_handler", SHELL_OPEN_RECORDER));
        fs::path log = sandbox_.root() / "shell-open.log";
        // Made before the recorder runs, since its O_CREAT would otherwise create a plain file,
        // and reading that does not wait for a writer.
        EXPECT_EQ(mkfifo(log.c_str(), 0600), 0);
        return log;
    }
    static std::string ReadAll(const fs::path& fifo) {
        // Opening a FIFO blocks until the other end is opened too. The recorder therefore cannot
        // finish before this line, and an open call that waited for the handler to exit would hang
        // the test.
        int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fd);
        return out;
    }
};

TEST_F(ShellTest, CommonAppDataIsCreatedOnlyOnRequest) {
    // Starts non-empty to show that a failed lookup clears the output.
    std::u16string path = u"stale";
    EXPECT_FALSE(GetSpecialFolderPath(CSIDL_COMMON_APPDATA, path, false));
    EXPECT_TRUE(path.empty());
    ASSERT_TRUE(GetSpecialFolderPath(CSIDL_COMMON_APPDATA, path, true));
    EXPECT_EQ(fs::path(text::ToUtf8(path)), sandbox_.root() / "ProgramData");
    EXPECT_TRUE(fs::is_directory(text::ToUtf8(path)));
    EXPECT_TRUE(GetSpecialFolderPath(CSIDL_COMMON_APPDATA, path, false));
    EXPECT_FALSE(GetSpecialFolderPath(0x001A, path, true)) << "other folders are not known";
    EXPECT_EQ(CommonAppDataFolder(false), sandbox_.root() / "ProgramData");
}

TEST_F(ShellTest, TempPathExistsAndEndsWithASlash) {
    std::u16string temp = TempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
    EXPECT_TRUE(fs::is_directory(text::ToUtf8(temp)));
    // The trailing slash leaves an empty last component, so parent_path() gives the folder itself,
    // not the one above it.
    EXPECT_EQ(fs::path(text::ToUtf8(temp)).parent_path(), sandbox_.root() / "tmp");
}

TEST_F(ShellTest, HandlerGetsTheAddressAsOneArgument) {
    fs::path log = UseRecorder();
    fs::path canary = sandbox_.root() / "canary";
    // A shell would split this at the blank and the ampersand and run the touch command, which
    // would leave the canary file behind.
    std::string address = "http://example.invalid/a b?x=1&y=$(touch " + canary.string() + ");'\"|`id`";
    ASSERT_EQ(OpenWithDefaultHandler(text::FromUtf8(address)), SHELL_EXECUTE_OK);
    // The count of 1 comes first; an address split at its blank would give 2.
    EXPECT_EQ(ReadAll(log), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(canary)) << "no shell saw the address";
}

TEST_F(ShellTest, ShellExecuteOpensWithTheOpenVerbOnly) {
    fs::path log = UseRecorder();
    EXPECT_EQ(ShellExecute(u"print", u"http://example.invalid/"), SE_ERR_NOASSOC);
    // The verb is matched without regard to case, and U+05D0 reaches the handler as the UTF-8
    // bytes D7 90.
    ASSERT_EQ(ShellExecute(u"Open", u"http://example.invalid/\u05D0"), SHELL_EXECUTE_OK);
    EXPECT_EQ(ReadAll(log), "1\nhttp://example.invalid/\xD7\x90\n");
}

TEST_F(ShellTest, RefusedAddressesAndMissingHandler) {
    ASSERT_TRUE(SetMachineSetting("shell_open_handler", (sandbox_.root() / "no-such-program").string()));
    EXPECT_EQ(OpenWithDefaultHandler(u"http://example.invalid/"), SE_ERR_FNF);
    // The same missing handler is set, yet the empty address gets a different code, so it is told
    // apart from a program that cannot be found.
    EXPECT_EQ(OpenWithDefaultHandler(u""), SE_ERR_NOASSOC);
    EXPECT_EQ(OpenWithDefaultHandler(u"--help"), SE_ERR_FNF);
    // The explicit length keeps the NUL inside the string; the bare literal would end after the
    // first letter.
    EXPECT_EQ(OpenWithDefaultHandler(std::u16string(u"a\0b", 3)), SE_ERR_FNF);
}

TEST_F(ShellTest, HookRecordsInsteadOfStartingAProgram) {
    std::vector<std::u16string> seen;
    // The result tells whether a hook was set before: false here, true for the call that clears it
    // below.
    EXPECT_FALSE(SetOpenHook([&](std::u16string_view a) {
        seen.emplace_back(a);
        return intptr_t{33};
    }));
    // An empty verb opens like the open verb, and the hook's own 33 comes back as the result.
    EXPECT_EQ(ShellExecute(u"", u"http://example.invalid/buy"), 33);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"http://example.invalid/buy"}));
    EXPECT_TRUE(SetOpenHook({})) << "answers the hook it replaced";
}

}  // namespace
}  // namespace inkpopup::platform::shell
