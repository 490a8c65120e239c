// How the cost of two exports grows with the data they go through, as a table:
//   the invitation timer (FY08BrisvoIsInvitationTimerW) with 0, 1000 and 8000 invitation
//   history values of other models in the current user's registry, its first call after
//   the history was written (the hive is read anew);
//   the page cache removal (FY07BrisvoDeleteCashW) of a cache folder with 10, 1000 and
//   10000 files.
// Each size is timed several times, in a fresh state each time; the median is printed.
//
//   inkpopup-bench-growth [--repeat N] [--timer-only] [--module PATH]
//
// --timer-only times the invitation timer alone (for a profile of it); --module loads that
// build of the module instead of this build's (to compare two builds side by side).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/sandbox_setup.h"
#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "process_tree_memory.h"

namespace fs = std::filesystem;
using namespace inkpopup;

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Replaces the invitation history with `count` values of other models (20 bytes each).
void SeedHistory(int count) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[-HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget]\r\n\r\n"
                          u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3\\QVMData\\VKLTarget]\r\n";
    for (int i = 0; i < count; ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "\"PX-%05d\"=hex:01,00,00,00,e9,07,0c,00,05,00,19,00,0b,00,1e,00,00,00,00,00\r\n", i);
        text += text::FromUtf8(line);
    }
    if (platform::registry::ImportRegText(text) != platform::registry::ERROR_SUCCESS) {
        std::fprintf(stderr, "inkpopup-bench-growth: cannot seed the history\n");
        std::exit(1);
    }
}

void FillCache(const fs::path& folder, int count) {
    fs::create_directories(folder / "images");
    std::ofstream(folder / "default.htm") << "<HTML><HEAD><TITLE>Low Ink Reminder banner</TITLE></HEAD></HTML>";
    for (int i = 1; i < count; ++i) std::ofstream(folder / "images" / ("picture" + std::to_string(i) + ".png")) << "x";
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    bool timerOnly = false;
    const char* modulePath = INKPOPUP_BENCH_MODULE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--timer-only") == 0) {
            timerOnly = true;
        } else if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            modulePath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: inkpopup-bench-growth [--repeat N] [--timer-only] [--module PATH]\n");
            return 64;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "inkpopup-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    host::SandboxOptions options;
    const host::SandboxSetup setup = host::SetUpSandbox(root, options);
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "inkpopup-bench-growth: %s\n", dlerror());
        return 1;
    }
    auto timer = reinterpret_cast<decltype(&FY08BrisvoIsInvitationTimerW)>(dlsym(module, "FY08BrisvoIsInvitationTimerW"));
    auto deleteCache = reinterpret_cast<decltype(&FY07BrisvoDeleteCashW)>(dlsym(module, "FY07BrisvoDeleteCashW"));
    if (!timer || !deleteCache) return 1;

    std::printf("%-34s %8s %12s\n", "export", "size", "median_ms");
    for (int values : {0, 1000, 8000}) {
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            SeedHistory(values);
            const double start = bench::NowMs();
            timer(setup.printerName.c_str(), setup.driverName.c_str());
            times.push_back(bench::NowMs() - start);
        }
        std::printf("%-34s %8d %12.2f\n", "FY08BrisvoIsInvitationTimerW", values, Median(times));
    }
    if (timerOnly) return 0;
    const fs::path cache = platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / text::ToUtf8(setup.driverName);
    for (int files : {10, 1000, 10000}) {
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            FillCache(cache, files);
            const double start = bench::NowMs();
            deleteCache(setup.driverName.c_str());
            times.push_back(bench::NowMs() - start);
            if (fs::exists(cache)) {
                std::fprintf(stderr, "inkpopup-bench-growth: the cache folder was not removed\n");
                return 1;
            }
        }
        std::printf("%-34s %8d %12.2f\n", "FY07BrisvoDeleteCashW", files, Median(times));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
