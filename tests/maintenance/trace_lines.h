// The trace file's lines without their tick prefix and line end, and a search for a run
// of consecutive lines in them.
#pragma once

#include <string>
#include <vector>

namespace inkpopup::testing {

inline std::vector<std::string> TraceLinesOf(const std::string& trace) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < trace.size();) {
        size_t end = trace.find("\r\n", start);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        const size_t prefix = line.find(": ");
        lines.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
        start = end + 2;
    }
    return lines;
}

// Where `run` stands, line after line, in `lines`; -1 when it does not.
inline long FindRun(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
    if (run.empty() || run.size() > lines.size()) return -1;
    for (size_t i = 0; i + run.size() <= lines.size(); ++i) {
        size_t k = 0;
        while (k < run.size() && lines[i + k] == run[k]) ++k;
        if (k == run.size()) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace inkpopup::testing
