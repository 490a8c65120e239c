/*
 * Keeps usage counters and device records as XML in one folder, converting between plain structs
 * and element trees. A load checks the name, parses the bytes, validates the tree and only then
 * fills the caller's object; a save builds the tree and replaces the file with its serialized
 * text. Device and printer records share one state document, and each change reads it whole, edits
 * it in memory and writes it all back. None of these functions takes the lock itself, so a caller
 * must hold a StoreLock across the whole call to keep two writers from overwriting each other's
 * changes.
 */
#include "simulator/log_library/log_store.h"

#include <charconv>
#include <limits>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "simulator/log_library/xml_lite.h"
#include "usagelog/qvm_log_kinds.h"

namespace inkpopup::sim::loglib {

namespace {

constexpr char kStateFile[] = "loglib-state.xml";
// The lock needs a file of its own: the data files are replaced by rename, and a lock on a
// replaced file would no longer guard its successor.
constexpr char kLockFile[] = ".loglib.lock";
// More entries than any kind has; a file claiming more is taken as damaged.
constexpr int32_t kMaxEntries = 4096;

std::string Utf8(std::u16string_view s) { return text::ToUtf8(s); }

// The whole text must be one decimal number that fits 32 bits. "-5" gives -5, while "12x", " 12",
// "+12" and "2147483648" give nullopt.
std::optional<int32_t> ParseInt(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    int32_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

const usagelog::LogKindInfo* KindOfFile(std::u16string_view fileName) {
    // The first matching prefix wins, so table order matters if one prefix starts another. substr
    // shortens itself for names shorter than the prefix, which then simply fail to match.
    for (const auto& info : usagelog::kLogKinds)
        if (fileName.substr(0, info.filePrefix.size()) == info.filePrefix) return &info;
    return nullptr;
}

// The name is only for people reading the file, since LoadLogFile goes by index alone. An index
// without a known name, say 7, becomes "Entry7".
std::string CounterName(const usagelog::LogKindInfo* kind, int32_t index) {
    if (kind && kind->kind == usagelog::LogKind::Detail) {
        std::u16string_view name = usagelog::DetailCounterName(index);
        if (!name.empty()) return Utf8(name);
    }
    return "Entry" + std::to_string(index);
}

std::filesystem::path StatePath() { return LogFolder() / kStateFile; }

// The state file's root element; an empty one when the file is missing or damaged.
xml::Element LoadState() {
    // Missing and damaged files look alike to callers, so the next save after either writes a new
    // document holding just what was added since.
    if (auto bytes = platform::profile::ReadBytes(StatePath()))
        if (auto root = xml::Parse(*bytes); root && root->name == "LogLibraryState") return *root;
    xml::Element root;
    root.name = "LogLibraryState";
    return root;
}

bool SaveState(const xml::Element& state) {
    return platform::EnsureFolder(LogFolder()) && platform::profile::ReplaceFile(StatePath(), xml::Serialize(state));
}

}  // namespace

std::filesystem::path LogFolder() { return platform::CommonAppDataFolder() / "VORNAK" / "UsageLog"; }

bool IsPlainLogFileName(std::u16string_view name) {
    constexpr std::u16string_view kSuffix = u".xml";
    if (name.size() <= kSuffix.size() || name.size() > 200 || name.front() == u'.') return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    // No separator is in the allowed set, so the name stays a single path component and inner
    // dots, as in "a..b.xml", cannot lead to another folder.
    for (char16_t c : name) {
        bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c == u'-' || c == u'.';
        if (!ok) return false;
    }
    return true;
}

std::filesystem::path LogFilePath(std::u16string_view fileName) { return LogFolder() / Utf8(fileName); }

LoadResult LoadLogFile(std::u16string_view fileName, LogFile& out) {
    if (!IsPlainLogFileName(fileName)) return LoadResult::Missing;
    std::error_code ec;
    std::filesystem::path path = LogFilePath(fileName);
    if (!std::filesystem::exists(path, ec)) return LoadResult::Missing;
    auto bytes = platform::profile::ReadBytes(path);
    if (!bytes) return LoadResult::Damaged;
    auto root = xml::Parse(*bytes);
    if (!root || root->name != "QvmLog") return LoadResult::Damaged;
    auto device = root->Attribute("deviceId");
    auto version = root->Attribute("version");
    auto entries = ParseInt(root->Attribute("entries"));
    // The count is bounded before it sizes the vectors below, so a damaged file cannot ask for a
    // huge allocation.
    if (!device || !version || !entries || *entries < 0 || *entries > kMaxEntries) return LoadResult::Damaged;
    LogFile file;
    file.deviceId = text::FromUtf8(*device);
    file.version = text::FromUtf8(*version);
    file.counters.assign(static_cast<size_t>(*entries), 0);
    // Marks indexes already read, because a repeated index counts as damage. An index that is
    // absent keeps 0: entries="3" with only index 1 set to 5 loads as 0, 5, 0.
    std::vector<bool> seen(file.counters.size(), false);
    for (const auto& child : root->children) {
        if (child.name != "Counter") return LoadResult::Damaged;
        auto index = ParseInt(child.Attribute("index"));
        auto value = ParseInt(child.Attribute("value"));
        // The range tests must come before the lookup in seen, which is indexed by the same
        // number.
        if (!index || !value || *index < 0 || *index >= *entries || seen[static_cast<size_t>(*index)])
            return LoadResult::Damaged;
        seen[static_cast<size_t>(*index)] = true;
        file.counters[static_cast<size_t>(*index)] = *value;
    }
    // The caller's object changes only here, so a Missing or Damaged result leaves it as it was.
    out = std::move(file);
    return LoadResult::Ok;
}

bool SaveLogFile(std::u16string_view fileName, const LogFile& file) {
    // Uses the loader's limit, so no file is written that LoadLogFile would refuse for its count.
    if (!IsPlainLogFileName(fileName) || file.counters.size() > static_cast<size_t>(kMaxEntries)) return false;
    const usagelog::LogKindInfo* kind = KindOfFile(fileName);
    xml::Element root;
    root.name = "QvmLog";
    root.Set("version", Utf8(file.version))
        .Set("deviceId", Utf8(file.deviceId))
        .Set("kind", kind ? (kind->kind == usagelog::LogKind::Detail        ? "Detail"
                             : kind->kind == usagelog::LogKind::Preferences ? "Preferences"
                                                                            : "TrayIcon")
                          : "Other")
        .Set("entries", std::to_string(file.counters.size()));
    for (size_t i = 0; i < file.counters.size(); ++i) {
        xml::Element counter;
        counter.name = "Counter";
        int32_t index = static_cast<int32_t>(i);
        counter.Set("index", std::to_string(index))
            .Set("name", CounterName(kind, index))
            .Set("value", std::to_string(file.counters[i]));
        root.Add(std::move(counter));
    }
    return platform::EnsureFolder(LogFolder()) &&
           platform::profile::ReplaceFile(LogFilePath(fileName), xml::Serialize(root));
}

void VersionParts(std::u16string_view version, int32_t parts[4]) {
    for (int i = 0; i < 4; ++i) parts[i] = 0;
    int part = 0;
    int64_t value = 0;
    bool valid = true;
    // Closes one part, at each dot and once more after the last character. The part number keeps
    // rising past four, so a fifth part is dropped.
    auto finish = [&] {
        if (part < 4) parts[part] = valid ? static_cast<int32_t>(value) : 0;
        ++part;
        value = 0;
        valid = true;
    };
    for (char16_t c : version) {
        if (c == u'.') {
            finish();
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c - u'0');
            // Resetting to 0 keeps the 64-bit value from overflowing on long digit runs, while the
            // cleared flag still makes the whole part 0.
            if (value > std::numeric_limits<int32_t>::max()) valid = false, value = 0;
        } else {
            valid = false;
        }
    }
    finish();
}

int CompareVersions(std::u16string_view a, std::u16string_view b) {
    int32_t pa[4], pb[4];
    VersionParts(a, pa);
    VersionParts(b, pb);
    for (int i = 0; i < 4; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

bool IsKnownDevice(std::u16string_view deviceId) {
    std::string id = Utf8(deviceId);
    for (const auto& child : LoadState().children)
        if (child.name == "Device" && child.Attribute("id") == id) return true;
    return false;
}

bool RememberDevice(std::u16string_view deviceId) {
    // A known device needs no write, and this also keeps its entry from being added twice.
    if (IsKnownDevice(deviceId)) return true;
    xml::Element state = LoadState();
    xml::Element device;
    device.name = "Device";
    device.Set("id", Utf8(deviceId));
    state.Add(std::move(device));
    return SaveState(state);
}

bool ForgetDevice(std::u16string_view deviceId) {
    std::string id = Utf8(deviceId);
    xml::Element state = LoadState();
    // Forgetting an unknown device removes nothing but still writes the state, so the result tells
    // only whether the write worked.
    std::erase_if(state.children, [&](const xml::Element& e) { return e.name == "Device" && e.Attribute("id") == id; });
    return SaveState(state);
}

// Different names can share an identifier: "XP 100" and "XP-100" both give "VKDEV_XP_100".
std::u16string DefaultDeviceId(std::u16string_view printerName) {
    std::u16string id = u"VKDEV_";
    for (char16_t c : printerName) {
        bool keep = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        id += keep ? c : u'_';
    }
    return id;
}

std::optional<std::u16string> DeviceIdFor(std::u16string_view printerName) {
    for (const auto& child : LoadState().children) {
        if (child.name != "Printer") continue;
        auto name = child.Attribute("name");
        if (!name || !text::EqualsNoCase(text::FromUtf8(*name), printerName)) continue;
        auto id = child.Attribute("deviceId");
        if (!id || id->empty()) return std::nullopt;
        return text::FromUtf8(*id);
    }
    return DefaultDeviceId(printerName);
}

bool SetDeviceIdFor(std::u16string_view printerName, std::optional<std::u16string> deviceId) {
    xml::Element state = LoadState();
    // Names match without regard to case, as in DeviceIdFor, so removing before adding leaves one
    // entry per printer.
    std::erase_if(state.children, [&](const xml::Element& e) {
        auto name = e.Attribute("name");
        return e.name == "Printer" && name && text::EqualsNoCase(text::FromUtf8(*name), printerName);
    });
    xml::Element printer;
    printer.name = "Printer";
    // An empty identifier records that the printer has none; leaving the entry out would mean the
    // default instead.
    printer.Set("name", Utf8(printerName)).Set("deviceId", deviceId ? Utf8(*deviceId) : std::string());
    state.Add(std::move(printer));
    return SaveState(state);
}

StoreLock::StoreLock() : lock_(LogFolder() / kLockFile, platform::profile::FileLock::Mode::Exclusive) {}

}  // namespace inkpopup::sim::loglib
