/*
 * Plays the dialog around an embedded browser and keeps what it receives for the tests to compare.
 * The constructor makes the window and, at 20, 30 with size 400 by 300, the static child whose
 * place a browser takes. Proc finds the object through the window's user data and files the
 * messages of interest into three lists. Notifications are answered on the spot, while posted
 * messages appear only after Pump or another message loop has run.
 */
#include "browser_host_fixture.h"

namespace inkpopup::testing {

using namespace win;

namespace {
constexpr const char16_t* kParentClass = u"BrowserTestParent";
}

ParentWindow::ParentWindow() {
    // A window class may be registered once per process, so the static keeps later objects from
    // repeating it.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ParentWindow::Proc;
        wc.lpszClassName = kParentClass;
        RegisterClassW(&wc);
        return true;
    }();
    (void)registered;
    hwnd_ = CreateWindowExW(0, kParentClass, u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                            nullptr);
    // Messages sent during creation come before this pointer is set; Proc then sees null and takes
    // only the default path.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 20, 30, 400, 300, hwnd_,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(browser::IDC_BROWSER)), nullptr, nullptr);
}

ParentWindow::~ParentWindow() {
    // A test may have destroyed the window itself.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void ParentWindow::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::vector<uint32_t> ParentWindow::Codes() const {
    std::vector<uint32_t> out;
    for (const auto& n : notifications) out.push_back(n.code);
    return out;
}

LRESULT ParentWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ParentWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const browser::BrowserNotification*>(lp);
        ReceivedNotification r;
        r.from = n->hdr.hwndFrom;
        r.id = n->hdr.idFrom;
        r.code = n->hdr.code;
        r.url = n->URL;
        r.frame = n->frame;
        r.headers = n->headers;
        r.text = n->text;
        if (n->post_data) r.postData.assign(n->post_data, n->post_data + n->post_data_size);
        r.postDataSize = n->post_data_size;
        r.progress = n->progress;
        r.progressMax = n->progress_max;
        r.error = n->error;
        EXPECT_EQ(wp, n->hdr.idFrom);
        self->notifications.push_back(std::move(r));
        if (self->postOnNotify) PostMessageW(hwnd, kNotified, n->hdr.code, 0);
        return self->answer;
    }
    if (self && (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_LBUTTONDOWN)) self->input.push_back({msg, wp, lp});
    if (self && msg >= WM_USER && msg < WM_APP) {
        self->posted.push_back({msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace inkpopup::testing
