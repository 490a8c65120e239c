// The popup bench's sandbox, made and changed by a program of its own so that the
// measured program holds none of this code:
//   inkpopup-bench-sandbox make ROOT --offline | --online BASE_URL
//       makes the sandbox (the sample printer with its driver package, the resource modules,
//       the trace switched on) and prints what the popup call needs, one per line:
//       the printer's name, the string module, the bitmap module, the string file, the trace file
//   inkpopup-bench-sandbox remove-printer ROOT PRINTER
//       takes the printer out of the sandbox's spooler, as when it is unplugged
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/sandbox_setup.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

using namespace inkpopup;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: inkpopup-bench-sandbox make ROOT (--offline | --online BASE_URL)\n"
                 "       inkpopup-bench-sandbox remove-printer ROOT PRINTER\n");
    return 64;
}

int Make(const char* root, int argc, char** argv) {
    host::SandboxOptions options;
    options.trace = true;
    if (argc == 2 && std::strcmp(argv[0], "--online") == 0) {
        options.online = true;
        options.forceOnline = true;
        options.bannerBaseUrl = argv[1];
    } else if (argc != 1 || std::strcmp(argv[0], "--offline") != 0) {
        return Usage();
    }
    const host::SandboxSetup setup = host::SetUpSandbox(root, options);
    std::printf("%s\n%s\n%s\n%s\n%s\n", text::ToUtf8(setup.printerName).c_str(), setup.stringModule.c_str(),
                setup.bitmapModule.c_str(), setup.stringFile.c_str(), setup.traceFile.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    // The spooler and the registry below find the sandbox through the environment.
    setenv("INKPOPUP_ROOT", argv[2], 1);
    try {
        if (std::strcmp(argv[1], "make") == 0) return Make(argv[2], argc - 3, argv + 3);
        if (std::strcmp(argv[1], "remove-printer") == 0 && argc == 4)
            return platform::spooler::RemovePrinter(text::FromUtf8(argv[3])) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "inkpopup-bench-sandbox: %s\n", e.what());
        return 1;
    }
    return Usage();
}
