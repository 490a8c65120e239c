// Stands in for the printer's e-registration program: records how it was started, waits
// when a test asks it to, and ends with the exit code its environment names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulator/eregistration/eregistration_record.h"

namespace {

using inkpopup::sim::eregistration::EscapeField;

// Appends one line with a single write, so lines of concurrent runs stay whole.
bool AppendLine(const std::string& path, const std::string& line) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    return written == static_cast<ssize_t>(line.size());
}

int ExitCodeFromEnvironment() {
    const char* text = std::getenv("INKPOPUP_EREG_EXIT_CODE");
    if (!text || !*text) return 0;
    int code = 0;
    auto [ptr, ec] = std::from_chars(text, text + std::strlen(text), code);
    return (ec == std::errc() && *ptr == '\0') ? code : 0;
}

// Blocks until a writer has opened the FIFO and closed it again (end of file).
void HoldUntilReleased(const char* fifo) {
    int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[64];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string record = inkpopup::sim::eregistration::RecordFile().string();
    const std::string pid = std::to_string(static_cast<long>(getpid()));
    std::string start = "start\t" + pid + "\t" + std::to_string(argc);
    for (int i = 0; i < argc; ++i) start += "\t" + EscapeField(argv[i]);
    AppendLine(record, start + "\n");

    if (const char* hold = std::getenv("INKPOPUP_EREG_HOLD"); hold && *hold) HoldUntilReleased(hold);

    // What the parent sees: exit codes are 8 bits here.
    const int code = ExitCodeFromEnvironment() & 0xFF;
    AppendLine(record, "exit\t" + pid + "\t" + std::to_string(code) + "\n");
    return code;
}
