// inkpopup-websim: the maker's web service stand-in as a program.
//
//   inkpopup-websim [--port N] [--variant NAME] [--expiry-days N]
//
// Listens on 127.0.0.1 (port 0, the default, takes any free port), prints
//   port=<port>
//   base_url=http://127.0.0.1:<port>/banner
// and serves until it gets SIGINT or SIGTERM. --variant chooses the online banner
// (normal, promotion, alir, alir-max, expired, wrong-title, portal-xhtml); a request's own "variant"
// query value wins over it. Exit status: 0 after a signal, 2 for usage errors, 1 when
// the port cannot be had; --help and --version as every inkpopup program.
#include <signal.h>

#include <iostream>
#include <string>

#include "platform/program/command_line.h"
#include "simulator/web_service/web_service.h"

int main(int argc, char** argv) {
    using namespace inkpopup;
    using namespace inkpopup::simulator;
    WebServiceOptions options;
    program::CommandLine line("inkpopup-websim",
                              "The printer maker's web service stand-in: banner, purchase, mobile and waste-pad "
                              "pages on 127.0.0.1 until SIGINT or SIGTERM.");
    CLI::App& app = line.app();
    app.add_option("--port", options.port, "Port to listen on (0, the default: any free port)")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    std::string variant;
    app.add_option("--variant", variant,
                   "Online banner: normal, promotion, alir, alir-max, expired, wrong-title or portal-xhtml (a request's own "
                   "\"variant\" query value wins)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& name) { return ParseBannerVariant(name) ? std::string() : "unknown banner \"" + name + "\""; },
            "", "banner"));
    app.add_option("--expiry-days", options.expiryDays, "Days from today to the banner pages' expiry date")
        ->type_name("N")
        ->check(CLI::Range(-3650, 3650));
    return line.Run(argc, argv, [&] {
        if (!variant.empty()) options.variant = *ParseBannerVariant(variant);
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
            throw program::Failure(e.what());
        }
        return program::kExitSuccess;
    });
}
