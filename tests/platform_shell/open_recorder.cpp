// A stand-in for the default handler: appends its arguments to
// $INKPOPUP_ROOT/shell-open.log, first their count, then one line each. The log may be a
// FIFO, so a test can wait for the record without polling.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* root = std::getenv("INKPOPUP_ROOT");
    if (!root || !*root) return 2;
    std::string record = std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
    std::string path = std::string(root) + "/shell-open.log";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 3;
    bool ok = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    return ok ? 0 : 4;
}
