/*
 * Turns the tab-separated record of program runs back into Run objects and supplies the path and
 * the escaping its writer uses. ReadRuns splits a line at its tabs before it unescapes the
 * arguments; this order works because EscapeField leaves no raw tab or line feed inside a field.
 * Start lines create runs, and exit lines complete them by process id, so a start has to come
 * before its exit in the file.
 */
#include "simulator/eregistration/eregistration_record.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/core/root.h"

namespace inkpopup::sim::eregistration {

namespace {

// Empty fields are kept, so "a\t\tb" gives three. The views point into the line and are valid only
// as long as it is unchanged.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

template <class T>
std::optional<T> Number(std::string_view text) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "12x" and an empty field are refused.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path RecordFile() {
    if (const char* named = std::getenv("INKPOPUP_EREG_RECORD"); named && *named) return named;
    std::filesystem::path root = platform::SandboxRoot();
    return (root.empty() ? platform::TempFolder() : root) / "eregistration-runs.log";
}

std::string EscapeField(std::string_view field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<Run> ReadRuns(const std::filesystem::path& recordFile) {
    std::vector<Run> runs;
    std::ifstream in(recordFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto fields = SplitTabs(line);
        if (fields.size() >= 3 && fields[0] == "start") {
            auto pid = Number<long>(fields[1]);
            auto argc = Number<size_t>(fields[2]);
            // "start\t41\t2\tprog\t-x" has 5 fields, and 5 - 3 matches its count of 2. A line cut
            // short fails this test.
            if (!pid || !argc || *argc != fields.size() - 3) continue;
            Run run;
            run.pid = *pid;
            for (size_t i = 3; i < fields.size(); ++i) run.argv.push_back(UnescapeField(fields[i]));
            runs.push_back(std::move(run));
        } else if (fields.size() == 3 && fields[0] == "exit") {
            auto pid = Number<long>(fields[1]);
            auto code = Number<int>(fields[2]);
            // Process ids can be reused, hence the search from the newest run back.
            if (!pid || !code) continue;
            // The latest run of that process without an exit yet.
            for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                if (it->pid == *pid && !it->exitCode) {
                    it->exitCode = *code;
                    break;
                }
        }
    }
    return runs;
}

}  // namespace inkpopup::sim::eregistration
