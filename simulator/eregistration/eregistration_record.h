// The record the e-registration stand-in keeps of its runs, and its reader for tests.
//
// The program appends one line when it starts and one when it ends, each with a single
// write, so runs of several processes never interleave within a line:
//   start <pid> <argc> <arg0> <arg1> ...
//   exit <pid> <code>
// Fields are separated by tabs; inside an argument a backslash, tab, line feed or
// carriage return is written as \\, \t, \n or \r.
//
// Environment of the program:
//   INKPOPUP_EREG_RECORD     the record file (default: eregistration-runs.log below the
//                            sandbox root, else in the temporary folder)
//   INKPOPUP_EREG_EXIT_CODE  the exit code (a decimal number; default 0)
//   INKPOPUP_EREG_HOLD       a FIFO: after recording its start the program waits until a
//                            writer has opened and closed it, so a test decides when it ends
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::sim::eregistration {

struct Run {
    long pid = 0;
    std::vector<std::string> argv;  // argv[0] included
    std::optional<int> exitCode;    // nullopt while the program runs (or when it died)
};

// The record file the program uses in the current environment.
std::filesystem::path RecordFile();

// The runs of a record file in start order; an absent file has none. Lines that are not
// well-formed are skipped.
std::vector<Run> ReadRuns(const std::filesystem::path& recordFile);

// One field escaped for a record line, and back.
std::string EscapeField(std::string_view field);
std::string UnescapeField(std::string_view field);

}  // namespace inkpopup::sim::eregistration
