// A host process for the test of the libraries the module opens only when a call needs
// them, and of those it must never map: it loads the module, makes one kind of call, and
// after each step prints which of libcurl, OpenSSL (libssl, libcrypto) and libcups the
// process maps (from /proc/self/maps):
//
//   inkpopup-test-library-probe MODULE popup offline|online   the sample printer's ink popup
//                                                            in a sandbox set up below
//                                                            INKPOPUP_ROOT/box (online: the web
//                                                            service stand-in in this process)
//   inkpopup-test-library-probe MODULE invitation PRINTER DRIVER
//                                                            FY08BrisvoIsAllowInvitationW for a
//                                                            printer of the spooler (nMode 1)
//
// Lines: "<step> libcurl=<0|1> libssl=<0|1> libcrypto=<0|1> libcups=<0|1>" for the steps
// start, loaded and the call, and
// "answer=<n>" (the popup: "banner=<0|1>" as well, and "gtk_all_types=<0|1>": whether GTK
// has registered all of its types, which maps most of its code; a widget no popup uses
// tells). Exit status 0 once the call was made.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "host/demo_watcher.h"
#include "host/popup_request.h"
#include "host/sandbox_setup.h"
#include "host/trace_follower.h"
#include "inkpopup/inkpopup.h"
#include "platform/core/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "simulator/web_service/web_service.h"

namespace {

using namespace inkpopup;
using Clock = host::TraceFollower::Clock;

bool MapsFileStartingWith(const std::string& maps, const std::string& prefix) {
    for (size_t at = maps.find('/'); at != std::string::npos; at = maps.find('/', at + 1)) {
        if (maps.compare(at + 1, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void PrintMapped(const char* step) {
    std::ifstream in("/proc/self/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s", step);
    for (const char* library : {"libcurl", "libssl", "libcrypto", "libcups"}) {
        std::printf(" %s=%d", library, MapsFileStartingWith(maps, library) ? 1 : 0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Whether GtkCalendar, a widget neither the popup nor the browser uses, is registered: it
// is once GTK has registered every type it has.
bool GtkRegisteredAllTypes() {
    void* gobject = dlopen("libgobject-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gobject) return false;
    using TypeFromName = unsigned long (*)(const char*);
    auto typeFromName = reinterpret_cast<TypeFromName>(dlsym(gobject, "g_type_from_name"));
    const bool registered = typeFromName && typeFromName("GtkCalendar") != 0;
    dlclose(gobject);
    return registered;
}

void* LoadModule(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) std::fprintf(stderr, "library probe: %s\n", dlerror());
    return module;
}

template <class F>
F* Export(void* module, const char* name) {
    return reinterpret_cast<F*>(dlsym(module, name));
}

// The sample popup as the status monitor stand-in shows it; closed once its banner is on
// display (online, once the cache worker has saved the page as well).
int Popup(const char* modulePath, bool online) {
    std::optional<simulator::WebService> service;
    host::SandboxOptions options;
    options.trace = true;
    if (online) {
        service.emplace();
        options.online = true;
        options.forceOnline = true;
        options.bannerBaseUrl = service->BaseUrl();
    }
    const host::SandboxSetup setup = host::SetUpSandbox(platform::SandboxRoot() / "box", options);
    void* module = LoadModule(modulePath);
    if (!module) return 1;
    PrintMapped("loaded");
    auto popup = Export<decltype(FY09BrisvoPopupW)>(module, "FY09BrisvoPopupW");
    auto closeEx = Export<decltype(FY07BrisvoCloseExW)>(module, "FY07BrisvoCloseExW");
    const host::RequestRecord request(u"MENU", 11, host::SampleCartridges());
    host::TraceFollower trace(setup.traceFile);
    bool banner = false;
    std::thread watcher([&] {
        banner = trace.WaitFor([online](const std::string& text) { return host::BannerOnDisplay(text, online); },
                               Clock::now() + std::chrono::seconds(60));
        if (banner && online) trace.WaitFor(host::CacheWorkerEnded, Clock::now() + std::chrono::seconds(60));
        if (trace.Stopped()) return;
        platform::spooler::RemovePrinter(setup.printerName);
        closeEx(setup.printerName.c_str());
    });
    const int32_t answer = popup(setup.printerName.c_str(), setup.bitmapModule.u16string().c_str(),
                                 setup.stringModule.u16string().c_str(), request.get(), 1, 0,
                                 setup.stringFile.u16string().c_str());
    trace.Stop();
    watcher.join();
    PrintMapped("popup");
    std::printf("answer=%d\nbanner=%d\ngtk_all_types=%d\n", answer, banner ? 1 : 0, GtkRegisteredAllTypes() ? 1 : 0);
    return 0;
}

int Invitation(const char* modulePath, const char* printer, const char* driver) {
    void* module = LoadModule(modulePath);
    if (!module) return 1;
    PrintMapped("loaded");
    auto allow = Export<decltype(FY08BrisvoIsAllowInvitationW)>(module, "FY08BrisvoIsAllowInvitationW");
    const int32_t answer = allow(text::FromUtf8(printer).c_str(), text::FromUtf8(driver).c_str(), nullptr, nullptr,
                                 nullptr, 1);
    PrintMapped("invitation");
    std::printf("answer=%d\n", answer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrintMapped("start");
    if (argc == 4 && std::strcmp(argv[2], "popup") == 0 &&
        (std::strcmp(argv[3], "online") == 0 || std::strcmp(argv[3], "offline") == 0))
        return Popup(argv[1], std::strcmp(argv[3], "online") == 0);
    if (argc == 5 && std::strcmp(argv[2], "invitation") == 0) return Invitation(argv[1], argv[3], argv[4]);
    std::fprintf(stderr, "usage: inkpopup-test-library-probe MODULE (popup offline|online | invitation PRINTER DRIVER)\n");
    return 64;
}
