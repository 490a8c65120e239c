// inkpopup-websim: the maker's web service stand-in as a program.
//
//   inkpopup-websim [--port N] [--variant NAME] [--expiry-days N]
//
// Listens on 127.0.0.1 (port 0, the default, takes any free port), prints
//   port=<port>
//   base_url=http://127.0.0.1:<port>/banner
// and serves until it gets SIGINT or SIGTERM. --variant chooses the online banner
// (normal, promotion, alir, alir-max, expired, wrong-title); a request's own "variant"
// query value wins over it. Exit status: 0 after a signal, 2 for usage errors, 1 when
// the port cannot be had.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "simulator/web_service/web_service.h"

namespace {

const char kUsage[] = "usage: inkpopup-websim [--port N] [--variant normal|promotion|alir|alir-max|expired|wrong-title]"
                      " [--expiry-days N]\n";

bool ParseNumber(const std::string& text, long low, long high, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace inkpopup::simulator;
    WebServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "inkpopup-websim: " << arg << ": unknown option or missing value\n" << kUsage;
            return 2;
        }
        const std::string value = argv[++i];
        long number = 0;
        if (arg == "--port" && ParseNumber(value, 0, 65535, number)) {
            options.port = static_cast<uint16_t>(number);
        } else if (arg == "--expiry-days" && ParseNumber(value, -3650, 3650, number)) {
            options.expiryDays = static_cast<int>(number);
        } else if (arg == "--variant" && ParseBannerVariant(value)) {
            options.variant = *ParseBannerVariant(value);
        } else {
            std::cerr << "inkpopup-websim: bad option " << arg << " " << value << "\n" << kUsage;
            return 2;
        }
    }

    // The signals are taken by sigwait below, on this thread; the service's threads,
    // made after this, inherit the blocked mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        WebService service(options);
        std::cout << "port=" << service.Port() << "\nbase_url=" << service.BaseUrl() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "inkpopup-websim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
