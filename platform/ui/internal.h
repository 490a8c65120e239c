// Shared state of the window system's own files (not part of its interface).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"

namespace inkpopup::win {
struct AccessibleAnnotation;
}

namespace inkpopup::win::detail {

struct ThreadQueue;

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    bool ansi = false;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool system = false;
    int liveWindows = 0;
};

struct MenuItem {
    UINT id = 0;
    UINT flags = 0;
    std::u16string text;
};
struct Menu {
    std::vector<MenuItem> items;
};

// Per-dialog state kept by the dialog manager.
struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    bool ownsFont = false;
    SIZE baseUnits{4, 8};
    bool modal = false;
    std::atomic<bool> ended{false};  // EndDialog may come from another thread
    std::atomic<INT_PTR> result{0};
    HWND lastFocus = nullptr;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC proc = nullptr;
    bool ansiProc = false;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    std::u16string text;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level only
    std::vector<HWND> children;  // Z order, topmost first
    RECT rect;  // screen for top-level windows, parent's client coordinates for children
    std::vector<std::pair<std::u16string, HANDLE>> props;  // newest last

    // Update state (client coordinates).
    bool hasUpdate = false;
    RECT update;
    bool erase = false;
    bool frameDirty = false;
    bool internalPaint = false;

    HMENU sysMenu = nullptr;
    bool destroying = false;
    bool created = false;  // WM_NCCREATE answered
    HWND lastActivePopup = nullptr;
    void* native = nullptr;
    HFONT font = nullptr;  // WM_SETFONT of the standard controls and dialogs
    cairo_surface_t* surface = nullptr;  // top-level windows
    int scale = 1;                       // top-level windows: surface pixels per logical pixel
    std::unique_ptr<DialogState> dialog;
    // Control state of the standard controls.
    UINT buttonState = 0;
    HANDLE image = nullptr;
    bool ownsImage = false;  // loaded by the control itself from its template
    WORD uiState = 0;  // UISF_HIDEFOCUS / UISF_HIDEACCEL, inherited from the parent at creation
    HICON iconBig = nullptr;    // WM_SETICON (the caller's; never destroyed here)
    HICON iconSmall = nullptr;
    std::shared_ptr<const AccessibleAnnotation> a11y;  // what the owner says of the control
};

using WindowPtr = std::shared_ptr<Window>;

struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    bool ansi = false;
    std::function<LRESULT()> task;  // instead of a message
    LRESULT result = 0;
    bool done = false;
    bool abandoned = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    int64_t due = 0;  // monotonic ms
    TIMERPROC proc = nullptr;
};

struct Hook {
    HHOOK handle = nullptr;
    int type = 0;
    HOOKPROC proc = nullptr;
};

struct ThreadQueue {
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    void Wake();
    void Drain();

    DWORD threadId = 0;
    int wakeFd = -1;
    std::mutex m;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    int inSend = 0;  // depth of sent messages being handled
    DWORD lastMessageTime = 0;
};

// The process-wide window table. One lock guards every window's fields; it is never held
// while a window procedure, hook or presenter runs.
struct State {
    std::recursive_mutex lock;
    std::unordered_map<uint32_t, WindowPtr> windows;
    uint32_t nextSerial = 1;
    std::vector<HWND> topLevels;  // Z order, topmost first
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::unordered_map<uint64_t, std::unique_ptr<Menu>> menus;
    uint64_t nextMenu = 1;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    POINT cursor;
    HCURSOR cursorShape = nullptr;
    uint8_t keys[256] = {};      // as the devices are now (GetAsyncKeyState)
    // As of the keyboard message being read (GetKeyState); atomic, since it is written
    // under a queue's lock, which never nests the table's.
    std::atomic<uint8_t> syncKeys[256] = {};
    bool lastInputKeyboard = false;  // what UIS_INITIALIZE decides the keyboard cues by
    std::shared_ptr<Presenter> presenter;
    std::vector<MonitorLayout> monitors;  // empty: default or machine setting
};
State& S();

// Helpers used across the files (lock held by the caller unless noted).
WindowPtr Find(HWND hwnd);  // this process's live window
bool IsLocal(HWND hwnd);
std::shared_ptr<ThreadQueue> CurrentQueue();  // creates the calling thread's queue
RECT FrameInsets(DWORD style, DWORD exStyle, bool child);
RECT ScreenRect(const Window& w);        // whole window in screen coordinates
POINT ClientOriginScreen(const Window& w);
SIZE ClientSize(const Window& w);
HWND TopLevelOf(HWND hwnd);
bool VisibleChain(const Window& w);
int64_t NowMs();

// Calls a window procedure (no lock held), converting text messages between the 8-bit and
// UTF-16 forms when caller and procedure differ.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi);
LRESULT CallConverted(WNDPROC proc, bool procAnsi, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi);
void NoteProcKind(WNDPROC proc, bool ansi);
bool ProcIsAnsi(WNDPROC proc, bool fallback);
// SendMessage's core.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool ansi, int timeoutMs, bool* ok);
// Runs a task on the thread owning the window and answers its result (directly when that
// is the calling thread).
LRESULT RunOnWindowThread(HWND hwnd, std::function<LRESULT()> task);
bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Keyboard input waiting in a queue has no window yet: it goes to the focus when read.
inline const HWND kKeyboardTarget = reinterpret_cast<HWND>(-4);
bool PostInput(HWND queueOwner, const MSG& msg);

// Painting internals.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, bool children, bool frame);
void EnsureSurface(Window& w);
// The density new top-level windows get: the machine setting "window_scale", else 1.
int DefaultWindowScale();
void ReleaseSurface(Window& w);
void NotifyPlacement(HWND hwnd);  // native children below hwnd
void PaintFrame(HWND hwnd);
void UpdateNow(HWND hwnd, bool children);

// Standard control and dialog class procedures.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void RegisterSystemClasses();

// The window station (cross-process).
namespace station {
void Publish();  // the top-level windows changed (cheap when nothing changed)
bool RemotePost(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int timeoutMs, bool* ok);
bool RemoteShow(HWND hwnd, int cmd);
bool RemoteForeground(HWND hwnd);
bool RemoteIsWindow(HWND hwnd);
bool RemoteIsVisible(HWND hwnd);
std::vector<HWND> RemoteTopLevels();
std::vector<std::pair<std::u16string, HANDLE>> RemoteProps(HWND hwnd);
void Announce(std::u16string_view name);
void Withdraw(std::u16string_view name);
bool IsAnnounced(const std::function<bool(std::u16string_view)>& match);
std::filesystem::path Folder();
void Sweep();
}  // namespace station

}  // namespace inkpopup::win::detail
