// Machine settings are parsed once and read again only when the file changes; every kind
// of change a writer or a person with an editor makes must still be seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform {
namespace {

namespace fs = std::filesystem;
using inkpopup::testing::Sandbox;
using inkpopup::testing::SandboxTest;

class MachineSettingsTest : public SandboxTest {
protected:
    // The file's time moved back, so that only size or inode can tell a rewrite apart.
    static void SameTimeAs(const fs::path& file, const struct stat& before) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
};

TEST_F(MachineSettingsTest, MissingFileAndMissingKeyReadAsNothing) {
    EXPECT_EQ(MachineSetting("online"), std::nullopt);
    sandbox_.WriteFile("machine.conf", "# a comment\nonline = 1\nonline=0\n");
    EXPECT_EQ(MachineSetting("online"), "0") << "the last line of a key wins";
    EXPECT_EQ(MachineSetting("os_major"), std::nullopt);
    fs::remove(MachineSettingsFile());
    EXPECT_EQ(MachineSetting("online"), std::nullopt) << "a removed file is not read from memory";
}

TEST_F(MachineSettingsTest, EveryWayOfChangingTheFileIsSeen) {
    ASSERT_TRUE(SetMachineSetting("online", "1"));
    EXPECT_EQ(MachineSetting("online"), "1");
    ASSERT_TRUE(SetMachineSetting("online", "0"));  // replaced by a rename
    EXPECT_EQ(MachineSetting("online"), "0");

    const fs::path file = MachineSettingsFile();
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    {
        std::ofstream(file, std::ios::trunc) << "online=1\n";  // rewritten in place, same size
    }
    SameTimeAs(file, before);
    EXPECT_EQ(MachineSetting("online"), "1") << "the change time still moved";

    {
        std::ofstream(file, std::ios::app) << "os_major=6\n";  // appended
    }
    EXPECT_EQ(MachineSetting("os_major"), "6");
}

TEST_F(MachineSettingsTest, AnotherSandboxHasItsOwnSettings) {
    ASSERT_TRUE(SetMachineSetting("ansi_codepage", "CP1252"));
    EXPECT_EQ(MachineSetting("ansi_codepage"), "CP1252");
    {
        Sandbox other;
        EXPECT_EQ(MachineSetting("ansi_codepage"), std::nullopt);
        ASSERT_TRUE(SetMachineSetting("ansi_codepage", "UTF-8"));
        EXPECT_EQ(MachineSetting("ansi_codepage"), "UTF-8");
    }
    EXPECT_EQ(MachineSetting("ansi_codepage"), "CP1252");
}

}  // namespace
}  // namespace inkpopup::platform
