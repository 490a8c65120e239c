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

#include "host/demo_watcher.h"
#include "host/popup_request.h"
#include "host/sandbox_setup.h"
#include "host/trace_follower.h"
#include "inkpopup/inkpopup.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "process_tree_memory.h"

namespace fs = std::filesystem;
using namespace inkpopup;

namespace {

// The sandbox (the sample printer, its driver package, the resource modules) is made by a
// child process, so this process holds only what a status monitor needs to show a popup:
// the set-up's code and data, which a bare WebKit program never has, are not in its memory
// when it is measured. The child sends back the few paths and names the popup call needs.
std::optional<host::SandboxSetup> SetUpInChild(const fs::path& root, const host::SandboxOptions& options) {
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("inkpopup-bench-popup: pipe");
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("inkpopup-bench-popup: fork");
        return std::nullopt;
    }
    if (child == 0) {
        close(channel[0]);
        try {
            const host::SandboxSetup setup = host::SetUpSandbox(root, options);
            std::string reply;
            for (const std::string& field :
                 {text::ToUtf8(setup.printerName), setup.stringModule.string(), setup.bitmapModule.string(),
                  setup.stringFile.string(), setup.traceFile.string()})
                reply += field + '\n';
            const bool sent = write(channel[1], reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
            _exit(sent ? 0 : 1);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "inkpopup-bench-popup: %s\n", e.what());
            _exit(1);
        }
    }
    close(channel[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = reply.find('\n', start)) != std::string::npos; start = end + 1)
        fields.push_back(reply.substr(start, end - start));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fields.size() != 5) {
        std::fprintf(stderr, "inkpopup-bench-popup: the sandbox could not be set up\n");
        return std::nullopt;
    }
    // The module and the spooler calls below find the sandbox through the environment,
    // as the set-up left it in the child.
    setenv("INKPOPUP_ROOT", root.c_str(), 1);
    host::SandboxSetup setup;
    setup.root = root;
    setup.printerName = text::FromUtf8(fields[0]);
    setup.stringModule = fields[1];
    setup.bitmapModule = fields[2];
    setup.stringFile = fields[3];
    setup.traceFile = fields[4];
    return setup;
}

int Usage() {
    std::fprintf(stderr, "usage: inkpopup-bench-popup [--idle SECONDS] (--online BASE_URL | --offline)\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    host::SandboxOptions options;
    options.trace = true;
    int idleSeconds = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--idle") == 0) {
        idleSeconds = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--online") == 0) {
        options.online = true;
        options.forceOnline = true;
        options.bannerBaseUrl = argv[2];
    } else if (argc != 2 || std::strcmp(argv[1], "--offline") != 0) {
        return Usage();
    }
    std::string pattern = (fs::temp_directory_path() / "inkpopup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("inkpopup-bench-popup: mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const std::optional<host::SandboxSetup> prepared = SetUpInChild(root, options);
    if (!prepared) return 1;
    const host::SandboxSetup& setup = *prepared;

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
    const std::u16string bitmaps = setup.bitmapModule.u16string();
    const std::u16string strings = setup.stringModule.u16string();
    const std::u16string stringFile = setup.stringFile.u16string();

    host::TraceFollower trace(setup.traceFile);
    double started = 0;
    double shown = -1;
    bench::TreeMemory memory;
    double idleCpuPercent = -1;
    std::thread watcher([&] {
        const bool online = options.online;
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
        platform::spooler::RemovePrinter(setup.printerName);
        closeEx(setup.printerName.c_str());
    });
    // INKPOPUP_BENCH_TIMELINE=1: every trace line on the error stream, after the
    // milliseconds since the popup call at which it was read.
    const bool timeline = std::getenv("INKPOPUP_BENCH_TIMELINE") != nullptr;
    host::TraceFollower lines(setup.traceFile);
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
    const int32_t result = popup(setup.printerName.c_str(), bitmaps.c_str(), strings.c_str(), request.get(), 1, 0,
                                 stringFile.c_str());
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
