// The trace's cost when it is off (every operation of the module writes lines) and the
// formatter's cost when it is on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "entry/dbglog.h"
#include "platform/text/text.h"

namespace {

// The process-wide writer as the module uses it, decided in an empty sandbox (no trace
// switch in its registry), so tracing is off and nothing of the user's is read.
inkpopup::CDbgLog& WriterInEmptySandbox() {
    static std::string root;
    static inkpopup::CDbgLog* writer = [] {
        root = (std::filesystem::temp_directory_path() / "inkpopup-bench-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
        setenv("INKPOPUP_ROOT", root.c_str(), 1);
        inkpopup::ResetDbgLog();
        return &inkpopup::DbgLog();
    }();
    return *writer;
}

void TraceOff(benchmark::State& state) {
    inkpopup::CDbgLog& log = WriterInEmptySandbox();
    if (log.IsOn()) state.SkipWithError("tracing is on");
    for (auto _ : state) {
        // The writer is seen as changed by anyone between calls, so each call checks its
        // path again, as calls from all over the module do; no call is folded away.
        benchmark::DoNotOptimize(&log);
        benchmark::ClobberMemory();
        log.Write(u"value of %s = %ld.\n", u"csNavigateHistory", 42);
    }
}
BENCHMARK(TraceOff);

void FormatTraceLine(benchmark::State& state) {
    for (auto _ : state) {
        auto line = inkpopup::text::Format(u"%08ld: exit %s. (%ld)\n", 123456u, u"FY09BrisvoPopup", -1);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(FormatTraceLine);

}  // namespace
