/*
 * Runs CDeleteFolder on real trees built in the sandbox and judges it by two things: the number
 * RemoveFolder returns and what is left on disk. A removed tree gives 1; a missing path, a plain
 * file or a tree with a locked file gives 0. TestExclusiveOpen is asked directly as well, because
 * its answer tells a held file from a missing one.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tests/support/sandbox.h"
#include "util/delete_folder.h"

namespace inkpopup {
namespace {

namespace fs = std::filesystem;

class DeleteFolderTest : public testing::SandboxTest {
protected:
    int Remove(const fs::path& p) { return CDeleteFolder().RemoveFolder(text::FromUtf8(p.string()), 0); }
};

TEST_F(DeleteFolderTest, EmptyPathMissingPathAndFile) {
    EXPECT_EQ(CDeleteFolder().RemoveFolder(u"", 7), 1);
    EXPECT_EQ(Remove(sandbox_.root() / "missing"), 0);
    fs::path file = sandbox_.WriteFile("plain.txt", "x");
    EXPECT_EQ(Remove(file), 0);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(DeleteFolderTest, RemovesATreeWithReadOnlyFilesAndEmptyFolders) {
    sandbox_.WriteFile("tree/a.txt", "a");
    sandbox_.WriteFile("tree/one/two/three/deep.txt", "d");
    fs::create_directories(sandbox_.root() / "tree/empty");
    fs::path ro = sandbox_.WriteFile("tree/one/readonly.txt", "r");
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(Remove(sandbox_.root() / "tree/"), 1);
    EXPECT_FALSE(fs::exists(sandbox_.root() / "tree"));
}

TEST_F(DeleteFolderTest, LinksAreRemovedNeverFollowed) {
    fs::path outside = sandbox_.WriteFile("outside/keep.txt", "k");
    fs::create_directories(sandbox_.root() / "tree");
    // The link leads to a folder beside the tree, so a delete that descended through it would take
    // keep.txt too.
    fs::create_directory_symlink(outside.parent_path(), sandbox_.root() / "tree/link");
    EXPECT_EQ(Remove(sandbox_.root() / "tree"), 1);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(DeleteFolderTest, AFileHeldByAnotherProgramKeepsItsFoldersOnly) {
    fs::path held = sandbox_.WriteFile("tree/sub/held.txt", "h");
    sandbox_.WriteFile("tree/sub/other.txt", "o");
    sandbox_.WriteFile("tree/top.txt", "t");
    int fd = open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A lock of another open file description stands for another program.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(CDeleteFolder::TestExclusiveOpen(text::FromUtf8(held.string())), 2);
    EXPECT_EQ(Remove(sandbox_.root() / "tree"), 0);
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(sandbox_.root() / "tree/sub/other.txt"));
    EXPECT_FALSE(fs::exists(sandbox_.root() / "tree/top.txt"));
    // Closing the descriptor drops the flock, so the second Remove can finish what the first had
    // to leave: held.txt and the two folders above it.
    close(fd);
    EXPECT_EQ(Remove(sandbox_.root() / "tree"), 1);
}

TEST_F(DeleteFolderTest, ExclusiveOpenAnswers) {
    fs::path f = sandbox_.WriteFile("f.txt", "x");
    EXPECT_EQ(CDeleteFolder::TestExclusiveOpen(text::FromUtf8(f.string())), 0);
    EXPECT_EQ(CDeleteFolder::TestExclusiveOpen(text::FromUtf8((sandbox_.root() / "none").string())), 1);
    // Here f.txt is a regular file used as a folder, so the path fails for another reason than a
    // missing name, and 3 keeps that apart from 1.
    EXPECT_EQ(CDeleteFolder::TestExclusiveOpen(text::FromUtf8((sandbox_.root() / "f.txt/x").string())), 3);
}

}  // namespace
}  // namespace inkpopup
