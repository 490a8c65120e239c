// The registry's lookups do not grow with the data: finding one value among 8 or 8000 of
// one key, and the first read of a hive of that many values (parse and index).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/reg_format.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

namespace reg = inkpopup::platform::registry;
namespace fs = std::filesystem;

std::u16string ValueName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "PX-%05d", i);
    return inkpopup::text::FromUtf8(name);
}

void ValueLookup(benchmark::State& state) {
    reg::format::KeyNode key;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) key.values.Set(reg::format::Value{ValueName(i), 3, std::vector<uint8_t>(20, 1)});
    const std::u16string wanted = inkpopup::text::ToLower(ValueName(count - 1));  // the last, in other case
    for (auto _ : state) benchmark::DoNotOptimize(key.FindValue(wanted));
}
BENCHMARK(ValueLookup)->Arg(8)->Arg(8000);

// A sandbox of the benchmark's own, so that no user's registry is read or written.
void UseEmptySandbox() {
    static std::string root;
    if (!root.empty()) return;
    root = (fs::temp_directory_path() / "inkpopup-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    setenv("INKPOPUP_ROOT", root.c_str(), 1);
}

void HiveFirstRead(benchmark::State& state) {
    UseEmptySandbox();
    const int count = static_cast<int>(state.range(0));
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[-HKEY_CURRENT_USER\\Software\\Bench]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bench]\r\n";
    for (int i = 0; i < count; ++i)
        text += u"\"" + ValueName(i) + u"\"=hex:01,00,00,00,e9,07,0c,00,05,00,19,00,0b,00,1e,00,00,00,00,00\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        if (reg::ImportRegText(text) != reg::ERROR_SUCCESS) state.SkipWithError("cannot write the hive");
        state.ResumeTiming();
        reg::Key key;
        reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\Bench", reg::KEY_READ, key);
        benchmark::DoNotOptimize(key.ReadBinary(ValueName(count / 2)));
    }
}
// Writing the hive between iterations takes far longer than the read: a fixed count.
BENCHMARK(HiveFirstRead)->Arg(8)->Arg(8000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
