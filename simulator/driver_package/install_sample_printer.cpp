// Installs the sample printer into the sandbox named by INKPOPUP_ROOT, for scripts:
//
//   inkpopup-sample-printer [--model PX-100|PX-200] [--name NAME] [--port PORT]
//                           [--library VARIANT|none] [--driver-data VARIANT|none]
//                           [--log-switch VALUE|none] [--set KEY=VALUE]...
//
// --set writes a line of the printer library's state file (see docs/architecture/printer.md);
// --log-switch sets "QVM_LOG" of the printer's section in the monitor profile (default 1:
// usage counting on).
// Prints the printer's name, driver folder and state file; exit status 2 for bad arguments,
// 1 when the installation fails.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/text/text.h"
#include "simulator/driver_package/sample_printer.h"

namespace {

int Usage(const char* why) {
    std::cerr << "inkpopup-sample-printer: " << why << "\n"
              << "usage: inkpopup-sample-printer [--model PX-100|PX-200] [--name NAME] [--port PORT]\n"
              << "       [--library VARIANT|none] [--driver-data VARIANT|none] [--log-switch VALUE|none]\n"
              << "       [--set KEY=VALUE]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace inkpopup;
    if (!std::getenv("INKPOPUP_ROOT")) return Usage("INKPOPUP_ROOT must name the sandbox");
    simulator::SamplePrinterOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--model") {
            if (value == "PX-100") options.model = simulator::SampleModel::PX100;
            else if (value == "PX-200") options.model = simulator::SampleModel::PX200;
            else return Usage("unknown model");
        } else if (arg == "--name") {
            options.printerName = text::FromUtf8(value);
        } else if (arg == "--port") {
            options.portName = text::FromUtf8(value);
        } else if (arg == "--library") {
            options.printerLibrary = value == "none" ? "" : value;
        } else if (arg == "--driver-data") {
            options.driverDataLibrary = value == "none" ? "" : value;
        } else if (arg == "--log-switch") {
            if (value == "none") {
                options.usageLogSwitch.reset();
            } else {
                char* end = nullptr;
                const long number = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0') return Usage("--log-switch needs a number or none");
                options.usageLogSwitch = static_cast<int>(number);
            }
        } else if (arg == "--set") {
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) return Usage("--set needs KEY=VALUE");
            options.state->extra[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    try {
        const auto printer = simulator::InstallSamplePrinter(options);
        std::cout << "printer=" << text::ToUtf8(printer.printerName) << "\n"
                  << "driver_folder=" << printer.driverFolder.string() << "\n"
                  << "state_file=" << printer.stateFile.string() << "\n"
                  << "profile_file=" << printer.profileFile.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "inkpopup-sample-printer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
