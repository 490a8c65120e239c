// The remembered process id is this process's, and a forked child's own.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/process_id.h"

namespace inkpopup::platform {
namespace {

TEST(ProcessIdTest, IsThisProcessAndRenewedInAForkedChild) {
    ASSERT_EQ(ThisProcessId(), static_cast<uint32_t>(getpid()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ThisProcessId() == static_cast<uint32_t>(getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw its parent's id";
    EXPECT_EQ(ThisProcessId(), static_cast<uint32_t>(getpid()));
}

}  // namespace
}  // namespace inkpopup::platform
