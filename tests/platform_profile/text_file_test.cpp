/*
 * Checks how ReplaceFile swaps a file's content and how DecodeText picks an encoding from the
 * first bytes. The replace tests look at the folder as well as the file, since a replace goes
 * through a temporary file next to its target. They plant leftovers, hold a lock on one as a live
 * writer would, and kill real child processes in the middle of writing.
 */
#include "platform/profile/text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::platform::profile {
namespace {

class TextFileTest : public testing::SandboxTest {};

TEST_F(TextFileTest, ReplaceFileLeavesNoTemporaryFiles) {
    auto file = sandbox_.Path("f/data.txt");
    ASSERT_TRUE(ReplaceFile(file, "first"));
    ASSERT_TRUE(ReplaceFile(file, "second"));
    EXPECT_EQ(testing::ReadFile(file), "second");
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
    // A missing parent folder is reported as a failure.
    EXPECT_FALSE(ReplaceFile(sandbox_.root() / "missing-folder" / "x", "y"));
}

// Every file of a folder, by name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary files of writers that died are removed by the next writer of the same file;
// one a live writer holds, and files that only look alike, stay.
TEST_F(TextFileTest, TheNextWriterRemovesTheTemporaryFilesOfDeadWriters) {
    const auto file = sandbox_.Path("f/data.txt");
    // The first two names fit the pattern for data.txt, a dot and six characters after the name.
    // "longer1" has seven characters and .other.txt belongs to another target, so both must
    // survive.
    for (const char* name : {"f/.data.txt.Ab12Cd", "f/.data.txt.zzzzzz", "f/.data.txt.longer1", "f/.other.txt.Ab12Cd"})
        sandbox_.WriteFile(name, "left by a writer that died");
    const auto live = sandbox_.WriteFile("f/.data.txt.LIVE00", "being written");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The exclusive lock is what marks the file as in use. It lasts as long as this descriptor, so
    // after the close the next replace removes LIVE00 as well.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(ReplaceFile(file, "new"));
    EXPECT_EQ(testing::ReadFile(file), "new");
    EXPECT_EQ(Names(file.parent_path()),
              (std::vector<std::string>{".data.txt.LIVE00", ".data.txt.longer1", ".other.txt.Ab12Cd", "data.txt"}));
    ::close(held);
    ASSERT_TRUE(ReplaceFile(file, "newer"));
    EXPECT_EQ(Names(file.parent_path()),
              (std::vector<std::string>{".data.txt.longer1", ".other.txt.Ab12Cd", "data.txt"}));
}

// Writers killed at any point of their write leave nothing the next writer does not
// clear, and the file always holds one whole version.
TEST_F(TextFileTest, WritersKilledHalfWayLeaveNoTemporaryFilesBehind) {
    const auto file = sandbox_.Path("f/data.txt");
    // 4 MiB makes each write long enough for a kill to land inside it.
    const std::string big(4 << 20, 'x');
    ASSERT_TRUE(ReplaceFile(file, "first"));
    for (int round = 0; round < 20; ++round) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The child never leaves this loop, so it cannot return into the test runner as a
            // second copy of it.
            for (;;) ReplaceFile(file, big);
        }
        // The delay grows from 2 ms to 30.5 ms over the rounds, which moves the point where the
        // kill strikes.
        usleep(static_cast<useconds_t>(2000 + round * 1500));
        ::kill(writer, SIGKILL);
        int status = 0;
        // Reaping the child first makes sure that no write is still under way when the file is
        // read.
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        const std::string now = testing::ReadFile(file);
        // "first" remains possible as long as no child got through a whole replace.
        EXPECT_TRUE(now == "first" || now == big) << "a torn file of " << now.size() << " bytes";
    }
    ASSERT_TRUE(ReplaceFile(file, "last"));
    EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{"data.txt"});
}

TEST_F(TextFileTest, DecodeTextByByteOrderMark) {
    TextEncoding e;
    // The explicit length is needed because the text holds a zero byte. After the mark, 41 00 is
    // "A" and AC 20 is U+20AC, low byte first.
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE" "A\0\xAC\x20", 6), &e), u"A\u20AC");
    EXPECT_EQ(e, TextEncoding::Utf16LeBom);
    // Seven bytes are the mark, two whole units and a lone "x" that forms no unit.
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\0A\x20\xAC" "x", 7), &e), u"A\u20AC") << "odd byte dropped";
    EXPECT_EQ(e, TextEncoding::Utf16BeBom);
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFok", &e), u"ok");
    EXPECT_EQ(e, TextEncoding::Utf8Bom);
    EXPECT_EQ(EncodeUtf16LeWithBom(u"A"), std::string("\xFF\xFE" "A\0", 4));
}

}  // namespace
}  // namespace inkpopup::platform::profile
