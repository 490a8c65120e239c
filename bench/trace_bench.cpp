// The trace's cost when it is off (every operation of the module writes lines) and the
// formatter's cost when it is on.
#include <benchmark/benchmark.h>

#include "entry/dbglog.h"
#include "platform/text/text.h"

namespace {

void TraceOff(benchmark::State& state) {
    inkpopup::CDbgLog log(u"");
    for (auto _ : state) log.Write(u"value of %s = %ld.\n", u"csNavigateHistory", 42);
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
