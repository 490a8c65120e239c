// A second process for the window-station tests.
//   find <property> <message>   finds the top-level window carrying the property, sends it
//                               the message and prints "found <value> <answer>" (or "none")
//   publish <property>          shows a window carrying the property (value: the window),
//                               answering WM_USER+5 with its process id; prints "ready"
//                               and runs until the window is closed
//   hang <property>             the same, but never serves its queue after "ready"
//   announce <property> <ms>    announces the property name and prints "announced", then
//                               after <ms> shows the window as "publish" does (the name is
//                               withdrawn once the window carries it); <ms> -1: never
//   WM_USER+9 to a published window sends WM_USER+5 to the window in wParam (in another
//   process) and answers that answer + 1
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "platform/ui/ui.h"

using namespace inkpopup::win;

namespace {

std::u16string gProperty;
HWND gFound = nullptr;

BOOL FindByProperty(HWND hwnd, LPARAM) {
    if (GetPropW(hwnd, gProperty.c_str())) {
        gFound = hwnd;
        return FALSE;
    }
    return TRUE;
}

LRESULT PublishedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 5) return static_cast<LRESULT>(getpid());
    if (msg == WM_USER + 9) return SendMessageW(reinterpret_cast<HWND>(wp), WM_USER + 5, 0, 0) + 1;
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    gProperty = inkpopup::text::FromUtf8(argv[2]);
    if (mode == "find") {
        UINT message = argc > 3 ? static_cast<UINT>(std::stoul(argv[3])) : WM_USER + 5;
        EnumWindows(FindByProperty, 0);
        if (!gFound) {
            std::printf("none\n");
            return 0;
        }
        HANDLE value = GetPropW(gFound, gProperty.c_str());
        LRESULT answer = SendMessageW(gFound, message, 0, 0);
        std::printf("found %llx %lld\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)),
                    static_cast<long long>(answer));
        return 0;
    }
    if (mode == "announce") {
        AnnounceWindowProperty(gProperty);
        std::printf("announced\n");
        std::fflush(stdout);
        const int ms = argc > 3 ? std::stoi(argv[3]) : 0;
        if (ms < 0) {
            for (;;) pause();
        }
        usleep(static_cast<useconds_t>(ms) * 1000);
    }
    WNDCLASSEXW wc;
    wc.lpfnWndProc = PublishedProc;
    wc.lpszClassName = u"Published";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, u"Published", u"helper", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    SetPropW(h, gProperty.c_str(), reinterpret_cast<HANDLE>(h));
    if (mode == "announce") WithdrawWindowProperty(gProperty);
    std::printf("ready %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    std::fflush(stdout);
    if (mode == "hang") {
        for (;;) pause();
    }
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    return 0;
}
