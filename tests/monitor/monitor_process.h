// The built inkpopup-monitor as a test sees it: a child process with the test's
// environment plus changes, its standard output and error read through one pipe, so the
// test can wait (bounded) for what the monitor says, in the order it says it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace inkpopup::testing {

class MonitorProcess {
public:
    // Starts the program with `args`. `environment`: "NAME=value" sets, "NAME" removes.
    MonitorProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment);
    // Ends a monitor still running (SIGTERM, then SIGKILL after a bounded wait).
    ~MonitorProcess();
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    // Waits until the output holds `text` after everything an earlier wait consumed; true
    // when it came within `limit`. The output up to the end of `text` is then consumed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Sends a signal.
    void Signal(int signal) const;
    // Waits for the program to end (bounded) and answers its exit status, or -1.
    int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Everything the program said so far.
    const std::string& Output() const { return output_; }

private:
    // Reads what is there, waiting at most `limit` for something; false at end of output.
    bool ReadSome(std::chrono::milliseconds limit);

    int pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string output_;
    size_t consumed_ = 0;
};

// Runs the program to its end with its output caught: exit status and output.
struct MonitorRun {
    int status = -1;
    std::string output;
};
MonitorRun RunMonitor(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                      std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace inkpopup::testing
