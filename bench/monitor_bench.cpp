// The status monitor, measured against a private CUPS server with a private system bus:
//   MonitorReportToPopupOnScreen   from the job whose backend reports a low cartridge to the
//                                  monitor's popup mapped on the X display (needs DISPLAY:
//                                  run under tests/platform_browser/with_display.sh)
//   MonitorIdleCpuWith100Queues    the CPU time the watching monitor uses in 10 s with 100
//                                  queues and nothing happening (counter cpu_percent)
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/sandbox_setup.h"
#include "tests/monitor/monitor_process.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

// Last: Xlib's macros (None, Status ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace inkpopup;
using namespace inkpopup::testing;
using Clock = std::chrono::steady_clock;

// Six inks, matching the six cartridge places of the popup's dialog template.
InkReport SixInks(int magenta) {
    const char* names[] = {"Black", "Cyan", "Magenta", "Yellow", "Light Cyan", "Light Magenta"};
    const char* colors[] = {"#000000", "#00FFFF", "#FF00FF", "#FFFF00", "#80FFFF", "#FF80FF"};
    InkReport report;
    for (int i = 0; i < 6; ++i) {
        TestMarker marker;
        marker.name = names[i];
        marker.color = colors[i];
        marker.level = i == 2 ? magenta : 70;
        report.markers.push_back(marker);
    }
    if (magenta <= 10) report.stateReasons = {"marker-supply-low-warning"};
    return report;
}

// Waits for a top-level window whose name begins with `prefix` to be mapped.
class MapWatcher {
public:
    MapWatcher() : display_(XOpenDisplay(nullptr)) {
        if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~MapWatcher() {
        if (display_) XCloseDisplay(display_);
    }
    bool Open() const { return display_ != nullptr; }
    // Throws away the events so far.
    void Drain() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    bool WaitForMap(const std::string& prefix, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && NameStartsWith(event.xmap.window, prefix)) return true;
            }
            pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&pfd, 1, static_cast<int>(std::max<long>(0, left.count())));
        }
        return false;
    }

private:
    bool NameStartsWith(Window window, const std::string& prefix) {
        char* name = nullptr;
        bool match = false;
        if (XFetchName(display_, window, &name) && name) {
            match = std::string(name).rfind(prefix, 0) == 0;
            XFree(name);
        }
        return match;
    }
    Display* display_;
};

std::vector<std::string> MonitorEnvironment(const CupsServer& cups, const Sandbox& sandbox) {
    std::vector<std::string> environment = cups.Environment();
    environment.push_back("XDG_STATE_HOME=" + sandbox.Path("state").string());
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    return environment;
}

void MonitorReportToPopupOnScreen(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs an X display: run under tests/platform_browser/with_display.sh");
        return;
    }
    Sandbox sandbox;
    host::SetUpSandbox(sandbox.root(), host::SandboxOptions{});
    CupsServer cups(CupsServer::Options{true});
    MapWatcher windows;
    if (!cups.Running() || !windows.Open()) {
        state.SkipWithError("no private CUPS server or no X display");
        return;
    }
    MonitorProcess monitor({}, MonitorEnvironment(cups, sandbox));
    if (!monitor.WaitFor("queue(s) on the CUPS server")) {
        state.SkipWithError("the monitor did not start watching");
        return;
    }
    for (auto _ : state) {
        // A queue of its own each round: deleting it closes the round's popup, and the
        // monitor forgets what it had shown for it.
        if (!cups.AddQueue("PX100") || !cups.SetReport("PX100", SixInks(5))) {
            state.SkipWithError("cannot set up the queue");
            return;
        }
        windows.Drain();
        const auto start = Clock::now();
        if (!cups.PrintJob("PX100") || !windows.WaitForMap("PX100 : ", std::chrono::seconds(60))) {
            state.SkipWithError("no popup appeared");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cups.DeleteQueue("PX100");
        if (!monitor.WaitFor("the popup for PX100 ended")) {
            state.SkipWithError("the popup did not close");
            return;
        }
    }
}
BENCHMARK(MonitorReportToPopupOnScreen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// utime + stime of a process, in clock ticks.
long CpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

void MonitorIdleCpuWith100Queues(benchmark::State& state) {
    Sandbox sandbox;
    CupsServer cups(CupsServer::Options{true});
    if (!cups.Running()) {
        state.SkipWithError("no private CUPS server");
        return;
    }
    for (int i = 0; i < 100; ++i)
        if (!cups.AddQueue("Q" + std::to_string(i))) {
            state.SkipWithError("cannot add the queues");
            return;
        }
    MonitorProcess monitor({}, MonitorEnvironment(cups, sandbox));
    if (!monitor.WaitFor("watching 100 queue(s)")) {
        state.SkipWithError("the monitor did not start watching");
        return;
    }
    constexpr double kSeconds = 10;
    for (auto _ : state) {
        const long before = CpuTicks(monitor.Pid());
        // The measuring window itself: what is measured is what the monitor does while
        // nothing happens, so there is nothing to wait on but the time.
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const long after = CpuTicks(monitor.Pid());
        state.SetIterationTime(kSeconds);
        state.counters["cpu_percent"] =
            100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / kSeconds;
    }
}
BENCHMARK(MonitorIdleCpuWith100Queues)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
