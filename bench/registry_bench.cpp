// The registry's lookups do not grow with the data: finding one value among 8 or 8000 of
// one key; the parse and the writing of a hive's text; the first read of a hive of that
// many values (parse and index) and its first change (read, write, wait for the disk).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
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

// An import text that replaces the key Software\Bench with `count` binary values of 20
// bytes (what one invitation history entry holds).
std::u16string BenchKeyText(int count) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[-HKEY_CURRENT_USER\\Software\\Bench]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bench]\r\n";
    for (int i = 0; i < count; ++i)
        text += u"\"" + ValueName(i) + u"\"=hex:01,00,00,00,e9,07,0c,00,05,00,19,00,0b,00,1e,00,00,00,00,00\r\n";
    return text;
}

// The text of a hive file with that key, and its parse.
void HiveParse(benchmark::State& state) {
    const std::u16string text = BenchKeyText(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(reg::format::Parse(text));
}
BENCHMARK(HiveParse)->Arg(8000)->Unit(benchmark::kMillisecond);

// Writing the text of a hive holding that key.
void HiveWrite(benchmark::State& state) {
    reg::format::KeyNode root;
    reg::format::KeyNode& key = root.SubKey(u"Software").SubKey(u"Bench");
    const std::vector<uint8_t> entry = {1, 0, 0, 0, 0xe9, 7, 0xc, 0, 5, 0, 0x19, 0, 0xb, 0, 0x1e, 0, 0, 0, 0, 0};
    for (int i = 0; i < state.range(0); ++i) key.values.Set(reg::format::Value{ValueName(i), 3, entry});
    for (auto _ : state) benchmark::DoNotOptimize(reg::format::Write(u"HKEY_CURRENT_USER", root));
}
BENCHMARK(HiveWrite)->Arg(8000)->Unit(benchmark::kMillisecond);

// The current user's hive as another process leaves it: the key Software\Bench with
// `count` values and a value that tells this round from the last, written as the registry
// writes a hive (a new file renamed into place).
void WriteHiveAsAnotherProcess(int count, int round) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n\r\n"
                          u"[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bench]\r\n";
    text += inkpopup::text::FromUtf8("\"Round\"=dword:" + std::to_string(100000 + round) + "\r\n");
    for (int i = 0; i < count; ++i)
        text += u"\"" + ValueName(i) + u"\"=hex:01,00,00,00,e9,07,0c,00,05,00,19,00,0b,00,1e,00,00,00,00,00\r\n";
    text += u"\r\n";
    inkpopup::platform::EnsureFolder(inkpopup::platform::RegistryFolder());
    if (!inkpopup::platform::profile::ReplaceFile(reg::HiveFile(reg::Hive::CurrentUser),
                                                  inkpopup::platform::profile::EncodeUtf16LeWithBom(text)))
        std::abort();
}

// The key Software\Bench of a hive another process has just rewritten (outside the
// timing), opened with that access.
reg::Key FreshBenchKey(benchmark::State& state, int count, int& round, reg::REGSAM access) {
    state.PauseTiming();
    WriteHiveAsAnotherProcess(count, ++round);
    state.ResumeTiming();
    reg::Key key;
    reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\Bench", access, key);
    return key;
}

void HiveFirstRead(benchmark::State& state) {
    UseEmptySandbox();
    const int count = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        reg::Key key = FreshBenchKey(state, count, round, reg::KEY_READ);
        benchmark::DoNotOptimize(key.ReadBinary(ValueName(count / 2)));
    }
}
// Writing the hive between iterations takes far longer than the read: a fixed count.
BENCHMARK(HiveFirstRead)->Arg(8)->Arg(8000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The first change of a hive another process just rewrote: it reads the hive, sets a new
// value of the key (so the file is written, and waits for the disk) and reads it back.
void HiveFirstUpdate(benchmark::State& state) {
    UseEmptySandbox();
    const int count = static_cast<int>(state.range(0));
    const std::vector<uint8_t> entry(20, 7);
    int round = 0;
    for (auto _ : state) {
        reg::Key key = FreshBenchKey(state, count, round, reg::KEY_ALL_ACCESS);
        benchmark::DoNotOptimize(key.ReadBinary(ValueName(count / 2)));
        key.WriteBinary(u"PX-NEW", entry);
        benchmark::DoNotOptimize(key.ReadBinary(u"PX-NEW"));
    }
}
BENCHMARK(HiveFirstUpdate)->Arg(8)->Arg(8000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
