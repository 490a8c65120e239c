#include "host_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {

HostRun RunHost(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& environment) {
    const std::string outFile = (folder / "host.out").string();
    const std::string errFile = (folder / "host.err").string();
    std::vector<std::string> storage = {INKPOPUP_HOST_PROGRAM};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = ExecArray(storage);

    std::vector<std::string> env = ChildEnvironment(environment);
    std::vector<char*> envp = ExecArray(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    HostRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return run;
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = ReadFile(outFile);
    run.err = ReadFile(errFile);
    return run;
}

}  // namespace inkpopup::testing
