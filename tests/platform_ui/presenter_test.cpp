/*
 * Checks what the window system reports to a presenter, with a recording one in place of a real
 * display. The fixture installs the recorder before any window exists, so the tests create, move,
 * show and destroy windows and then look in its log for the matching call. The recorder also adds
 * an eventfd to the queue's wait. A write to it comes back through AfterWait, which posts a
 * message to the target window, and PlainProc notes its arrival in a global flag. The target must
 * therefore be set before the descriptor is written.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_ui/ui_test_support.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
namespace {

using inkpopup::testing::SandboxTest;

// Records what a presenter is told, and offers one descriptor of its own to the wait.
class RecordingPresenter : public Presenter {
public:
    RecordingPresenter() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~RecordingPresenter() override { close(fd); }

    void WindowCreated(HWND h) override { Log("created", h); }
    void WindowDestroyed(HWND h) override { Log("destroyed", h); }
    void WindowShown(HWND h, bool visible) override { Log(visible ? "shown" : "hidden", h); }
    void WindowMoved(HWND h, const RECT& r) override {
        Log("moved", h);
        lastMove = r;
    }
    void WindowRaised(HWND h, bool activate) override { Log(activate ? "activated" : "raised", h); }
    void WindowTextChanged(HWND h) override { Log("text", h); }
    void SurfaceUpdated(HWND h, const RECT&) override { Log("pixels", h); }
    void NativeChildPlaced(HWND h, void* native, const RECT& r, bool visible) override {
        Log(visible ? "native shown" : "native hidden", h);
        lastNative = native;
        lastNativeRect = r;
    }
    void NativeChildDetached(HWND h, void*) override { Log("native detached", h); }
    void CursorChanged(HCURSOR c) override { cursor = c; }
    // Starts with revents at zero; the wait fills it in, and AfterWait reads it from the same set.
    void PrepareWait(WaitSet& set) override { set.fds.push_back(pollfd{fd, POLLIN, 0}); }
    void AfterWait(const WaitSet& set) override {
        for (auto& p : set.fds)
            if (p.fd == fd && (p.revents & POLLIN)) {
                uint64_t v;
                // Reading resets the eventfd counter to zero. Without it the descriptor would stay
                // readable and each later wait would count another event. The descriptor is
                // non-blocking, so the read cannot stall the queue.
                ssize_t r = read(fd, &v, sizeof(v));
                (void)r;
                ++nativeEvents;
                // A native event turns into a message, as a real presenter's input would.
                PostMessageW(target, WM_USER + 7, 0, 0);
            }
    }

    // Looks through the whole log, so it tells that a call came at some time, not when or how
    // often.
    bool Saw(const std::string& what, HWND h) const {
        return std::find(log.begin(), log.end(), std::make_pair(what, h)) != log.end();
    }
    void Log(const std::string& what, HWND h) { log.emplace_back(what, h); }

    int fd;
    HWND target = nullptr;
    int nativeEvents = 0;
    std::vector<std::pair<std::string, HWND>> log;
    RECT lastMove;
    void* lastNative = nullptr;
    RECT lastNativeRect;
    HCURSOR cursor = nullptr;
};

// A global, because a window procedure has no way to reach the fixture. A test must clear it
// before it pumps for a new message.
bool gNativeMessage = false;
LRESULT PlainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 7) gNativeMessage = true;
    return DefWindowProcW(h, msg, wp, lp);
}

class PresenterTest : public SandboxTest {
protected:
    void SetUp() override {
        presenter_ = std::make_shared<RecordingPresenter>();
        SetPresenter(presenter_);
        WNDCLASSEXW wc;
        wc.lpfnWndProc = PlainProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
        // A class brush may be a system colour index plus one; the added one keeps index 0 apart
        // from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
        wc.lpszClassName = u"Plain";
        RegisterClassExW(&wc);
    }
    void TearDown() override {
        UnregisterClassW(u"Plain", nullptr);
        SetPresenter(nullptr);
    }
    std::shared_ptr<RecordingPresenter> presenter_;
};

TEST_F(PresenterTest, TopLevelWindowsAreReportedThroughTheirLife) {
    HWND h = CreateWindowExW(0, u"Plain", u"one", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    EXPECT_TRUE(presenter_->Saw("created", h));
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(presenter_->Saw("shown", h));
    EXPECT_TRUE(presenter_->Saw("activated", h));
    UpdateWindow(h);
    EXPECT_TRUE(presenter_->Saw("pixels", h));
    ASSERT_NE(WindowSurface(h), nullptr);
    MoveWindow(h, 50, 60, 300, 200, TRUE);
    EXPECT_TRUE(presenter_->Saw("moved", h));
    EXPECT_EQ(presenter_->lastMove.left, 50);
    // The rectangle holds edges, not a size: top 60 plus height 200 gives bottom 260.
    EXPECT_EQ(presenter_->lastMove.bottom, 260);
    // The surface is as wide as the whole window, so it must have been replaced or resized by the
    // move.
    EXPECT_EQ(cairo_image_surface_get_width(WindowSurface(h)), 300);
    SetWindowTextW(h, u"two");
    EXPECT_TRUE(presenter_->Saw("text", h));
    DestroyWindow(h);
    EXPECT_TRUE(presenter_->Saw("hidden", h));
    EXPECT_TRUE(presenter_->Saw("destroyed", h));
}

TEST_F(PresenterTest, NativeChildrenFollowTheirWindow) {
    HWND top = CreateWindowExW(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND site = CreateWindowExW(0, u"Plain", u"", WS_CHILD | WS_VISIBLE, 10, 20, 100, 50, top, nullptr, nullptr, nullptr);
    int widget = 0;
    AttachNativeChild(site, &widget);
    EXPECT_TRUE(presenter_->Saw("native shown", site));
    EXPECT_EQ(presenter_->lastNative, &widget);
    // The place is relative to the top-level window: the site reports 10, not the screen position
    // 110.
    EXPECT_EQ(presenter_->lastNativeRect.left, 10);
    MoveWindow(site, 30, 40, 100, 50, TRUE);
    EXPECT_EQ(presenter_->lastNativeRect.left, 30);
    // Top 40 plus height 50.
    EXPECT_EQ(presenter_->lastNativeRect.bottom, 90);
    // Only the parent is hidden here. The site keeps its own visible style, yet its native child
    // must be reported hidden.
    ShowWindow(top, SW_HIDE);
    EXPECT_TRUE(presenter_->Saw("native hidden", site));
    DestroyWindow(top);
    EXPECT_TRUE(presenter_->Saw("native detached", site));
}

TEST_F(PresenterTest, TheQueueWaitServesThePresentersDescriptor) {
    HWND h = CreateWindowExW(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    presenter_->target = h;
    gNativeMessage = false;
    UpdateWindow(h);
    // An eventfd takes writes of eight bytes, which are added to its counter.
    uint64_t one = 1;
    ASSERT_EQ(write(presenter_->fd, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
    testing::PumpUntil([] { return gNativeMessage; });
    EXPECT_EQ(presenter_->nativeEvents, 1);
    // A wait for a worker serves sent messages only, not the presenter.
    ThreadEndSignal worker;
    // The write comes before the signal, so the descriptor is already readable when the wait below
    // ends, and the unchanged count shows that it was passed over.
    testing::Worker w([&] {
        ASSERT_EQ(write(presenter_->fd, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
        worker.Raise();
    });
    EXPECT_EQ(WaitForThreadServingMessages(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(presenter_->nativeEvents, 1);
    // Still true from the first round; left so, the pump would return at once without serving the
    // descriptor.
    gNativeMessage = false;
    testing::PumpUntil([] { return gNativeMessage; });  // the message loop serves it
    EXPECT_EQ(presenter_->nativeEvents, 2);
    DestroyWindow(h);
}

TEST_F(PresenterTest, PointerShapeFollowsTheClassCursor) {
    HWND h = CreateWindowExW(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    InjectMouse(h, MouseAction::Move, POINT{10, 10}, MouseButton::None);
    EXPECT_EQ(StandardCursorId(presenter_->cursor), 32649u);  // IDC_HAND
    DestroyWindow(h);
}

}  // namespace
}  // namespace inkpopup::win
