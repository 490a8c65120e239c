// The popup's side of the banner comparison: the sample printer's ink reminder popup
// through the exports, as the status monitor stand-in calls it, timed until its banner is
// on display.
//
//   inkpopup-bench-popup [--idle SECONDS] --online BASE_URL   the online banner from the web service there
//   inkpopup-bench-popup [--idle SECONDS] --offline           the banner page of the product resources
//
// The module is loaded before the clock starts (a bare WebKit program has its libraries
// loaded before main, too); the clock runs from the popup call until the trace shows the
// banner kept on display. Then it prints
//   banner_ms=<milliseconds>
//   private_kb=<private memory of its process tree>  dirty_kb=<the written part of it>
//   processes=<n>  unreadable=<n>
//   tree=<name:private_kb/dirty_kb of each process, the program first>
// (with INKPOPUP_BENCH_SMAPS=<folder> every process's smaps is copied there too; with
// INKPOPUP_BENCH_TIMELINE=1 the trace goes to the error stream as it is written, each line
// after its time since the popup call)
// With --idle it then leaves the popup open that long and prints
//   idle_cpu_percent=<processor time of the process tree meanwhile, per cent of one core>
// Then it closes the popup as a status monitor does and exits (1 when no banner showed).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/banner_marks.h"
#include "host/popup_request.h"
#include "host/trace_follower.h"
#include "inkpopup/inkpopup.h"
#include "platform/text/text.h"
#include "process_tree_memory.h"

namespace fs = std::filesystem;
using namespace inkpopup;

namespace {

// The sandbox (the sample printer, its driver package, the resource modules) is made and
// changed by a program of its own (sandbox_tool.cpp), so this process holds only what a
// status monitor needs to show a popup: the set-up's code, which a bare WebKit program
// never has, is not in its memory when it is measured.
//
// Runs the tool with `arguments`; its output, or nothing when it failed. The child only
// redirects its output and starts the tool, so this may be called while the popup's
// threads run.
std::optional<std::string> RunSandboxTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), INKPOPUP_BENCH_SANDBOX_TOOL);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        std::perror("inkpopup-bench-popup: pipe");
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(channel[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; child > 0 && (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    if (child < 0) {
        std::perror("inkpopup-bench-popup: fork");
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "inkpopup-bench-popup: %s %s failed\n", INKPOPUP_BENCH_SANDBOX_TOOL, arguments[1].c_str());
        return std::nullopt;
    }
    return output;
}

// What the popup call needs of the sandbox, as the tool prints it.
struct Sandbox {
    std::u16string printerName;
    std::u16string stringModule;
    std::u16string bitmapModule;
    std::u16string stringFile;
    fs::path traceFile;
};

std::optional<Sandbox> MakeSandbox(const fs::path& root, const char* onlineBaseUrl) {
    std::vector<std::string> arguments{"make", root.string()};
    if (onlineBaseUrl) {
        arguments.push_back("--online");
        arguments.push_back(onlineBaseUrl);
    } else {
        arguments.push_back("--offline");
    }
    const std::optional<std::string> output = RunSandboxTool(arguments);
    if (!output) return std::nullopt;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = output->find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output->substr(start, end - start));
    if (lines.size() != 5) {
        std::fprintf(stderr, "inkpopup-bench-popup: the sandbox tool printed %zu lines, not 5\n", lines.size());
        return std::nullopt;
    }
    // The module finds the sandbox through the environment, as the tool did.
    setenv("INKPOPUP_ROOT", root.c_str(), 1);
    return Sandbox{text::FromUtf8(lines[0]), text::FromUtf8(lines[1]), text::FromUtf8(lines[2]),
                   text::FromUtf8(lines[3]), lines[4]};
}

int Usage() {
    std::fprintf(stderr, "usage: inkpopup-bench-popup [--idle SECONDS] (--online BASE_URL | --offline)\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    int idleSeconds = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--idle") == 0) {
        idleSeconds = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const char* onlineBaseUrl = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--online") == 0) {
        onlineBaseUrl = argv[2];
    } else if (argc != 2 || std::strcmp(argv[1], "--offline") != 0) {
        return Usage();
    }
    std::string pattern = (fs::temp_directory_path() / "inkpopup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("inkpopup-bench-popup: mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const std::optional<Sandbox> sandbox = MakeSandbox(root, onlineBaseUrl);
    if (!sandbox) return 1;

    void* module = dlopen(INKPOPUP_BENCH_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "inkpopup-bench-popup: %s\n", dlerror());
        return 1;
    }
    auto popup = reinterpret_cast<decltype(&FY09BrisvoPopupW)>(dlsym(module, "FY09BrisvoPopupW"));
    auto closeEx = reinterpret_cast<decltype(&FY07BrisvoCloseExW)>(dlsym(module, "FY07BrisvoCloseExW"));
    if (!popup || !closeEx) {
        std::fprintf(stderr, "inkpopup-bench-popup: the module lacks its exports\n");
        return 1;
    }
    const host::RequestRecord request(u"MENU", 11, host::SampleCartridges());

    host::TraceFollower trace(sandbox->traceFile);
    double started = 0;
    double shown = -1;
    bench::TreeMemory memory;
    double idleCpuPercent = -1;
    std::thread watcher([&] {
        const bool online = onlineBaseUrl != nullptr;
        const bool banner = trace.WaitFor(
            [online](const std::string& text) { return host::BannerOnDisplay(text, online); },
            host::TraceFollower::Clock::now() + std::chrono::seconds(60));
        if (trace.Stopped()) return;
        if (banner) {
            shown = bench::NowMs() - started;
            memory = bench::ProcessTreeMemory(getpid());
            bench::KeepSmaps(memory);
            if (idleSeconds > 0) {
                // The page settles first: online, the cache worker copies it for the
                // printer; offline, the page of the product resources is complete once on
                // display.
                if (online)
                    trace.WaitFor(host::CacheWorkerEnded, host::TraceFollower::Clock::now() + std::chrono::seconds(35));
                const double before = bench::ProcessTreeCpuMs(getpid());
                const double from = bench::NowMs();
                trace.SleepUntil(host::TraceFollower::Clock::now() + std::chrono::seconds(idleSeconds));
                idleCpuPercent = (bench::ProcessTreeCpuMs(getpid()) - before) * 100.0 / (bench::NowMs() - from);
            }
        }
        // As a status monitor whose printer goes away: the printer leaves, the popup closes.
        RunSandboxTool({"remove-printer", root.string(), text::ToUtf8(sandbox->printerName)});
        closeEx(sandbox->printerName.c_str());
    });
    // INKPOPUP_BENCH_TIMELINE=1: every trace line on the error stream, after the
    // milliseconds since the popup call at which it was read.
    const bool timeline = std::getenv("INKPOPUP_BENCH_TIMELINE") != nullptr;
    host::TraceFollower lines(sandbox->traceFile);
    std::thread printer([&] {
        if (!timeline) return;
        size_t seen = 0;
        lines.WaitFor(
            [&](const std::string& text) {
                const double now = bench::NowMs() - started;
                for (size_t end; (end = text.find('\n', seen)) != std::string::npos; seen = end + 1)
                    std::fprintf(stderr, "%8.1f %s\n", now, text.substr(seen, end - seen).c_str());
                return false;
            },
            host::TraceFollower::Clock::now() + std::chrono::seconds(120));
    });
    started = bench::NowMs();
    const int32_t result = popup(sandbox->printerName.c_str(), sandbox->bitmapModule.c_str(), sandbox->stringModule.c_str(),
                                 request.get(), 1, 0, sandbox->stringFile.c_str());
    trace.Stop();
    watcher.join();
    lines.Stop();
    printer.join();

    std::error_code ec;
    fs::remove_all(root, ec);
    if (shown < 0) {
        std::fprintf(stderr, "inkpopup-bench-popup: no banner showed (the popup answered %d)\n", result);
        return 1;
    }
    std::printf("banner_ms=%.1f\nprivate_kb=%llu dirty_kb=%llu processes=%d unreadable=%d\ntree=%s\n", shown,
                static_cast<unsigned long long>(memory.privateKb), static_cast<unsigned long long>(memory.dirtyKb),
                memory.processes, memory.unreadable,
                bench::Breakdown(memory).c_str());
    if (idleCpuPercent >= 0) std::printf("idle_cpu_percent=%.2f\n", idleCpuPercent);
    return 0;
}
