// Windows and classes: the window table, creation and destruction, window data,
// properties, relations, text, state, geometry, activation and enumeration.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/process_id.h"
#include "platform/text/text.h"
#include "platform/ui/internal.h"

namespace inkpopup::win {
namespace detail {

using Lock = std::lock_guard<std::recursive_mutex>;

// The state is one heap object made on first use. Its lock is a recursive mutex, so a function
// that already holds it can call Find, TopLevelOf or GetWindow, which take it again on the same
// thread.
State& S() {
    static State* state = new State();  // never destroyed: threads may outlive static destruction
    return *state;
}

// The handle itself carries the id of the process that made it, so no table lookup is needed. A
// destroyed window of this process is still local by this test; Find tells whether it exists. Null
// is not local.
bool IsLocal(HWND hwnd) {
    return hwnd != nullptr && WindowHandleProcess(hwnd) == inkpopup::platform::ThisProcessId();
}

// Yields nullptr for null, for handles of other processes and for windows already taken out of the
// table. The shared pointer keeps the Window object alive after that removal, so holding one does
// not prove that the window still exists; code that has sent a message looks the handle up again.
// The lock covers the lookup alone, and a caller that reads changing fields holds it for longer.
WindowPtr Find(HWND hwnd) {
    if (!IsLocal(hwnd)) return nullptr;
    Lock lock(S().lock);
    auto it = S().windows.find(WindowHandleSerial(hwnd));
    if (it == S().windows.end()) return nullptr;
    return it->second;
}

// One frame kind is chosen, the thickest style first, and the client and static edges are added to
// it. The same thickness goes on four sides and the caption height on top of that. With a dialog
// frame of 3 and a caption of 20 the insets are left 3, top 23, right 3, bottom 3. HitTest relies
// on the left inset being equal to the border above the caption.
RECT FrameInsets(DWORD style, DWORD exStyle, bool child) {
    RECT in;
    int border = 0;
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        border = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) border += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) border += GetSystemMetrics(SM_CXBORDER);
    in.left = in.top = in.right = in.bottom = border;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared. A
    // plain nonzero test would give a title bar to a window that has just a border.
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    (void)child;
    return in;
}

// A child's rect is kept relative to its parent's client area, a top-level rect in screen
// coordinates. This and ClientOriginScreen call each other up the parent chain until a window
// without a parent ends it. With the parent at 100,100 and insets of 3 and 23, a child at 10,5
// lands at 113,128. If the parent is gone the rect comes back unshifted.
RECT ScreenRect(const Window& w) {
    RECT r = w.rect;
    if (w.parent) {
        if (auto p = Find(w.parent)) {
            POINT o = ClientOriginScreen(*p);
            r.left += o.x;
            r.right += o.x;
            r.top += o.y;
            r.bottom += o.y;
        }
    }
    return r;
}

POINT ClientOriginScreen(const Window& w) {
    RECT r = ScreenRect(w);
    RECT in = FrameInsets(w.style, w.exStyle, w.parent != nullptr);
    return POINT{r.left + in.left, r.top + in.top};
}

// The size is what the frame leaves over, held at zero for windows smaller than their frame: a
// width of 4 with insets of 3 and 3 would give -2 and becomes 0.
SIZE ClientSize(const Window& w) {
    RECT in = FrameInsets(w.style, w.exStyle, w.parent != nullptr);
    SIZE s;
    s.cx = std::max<LONG>(0, (w.rect.right - w.rect.left) - in.left - in.right);
    s.cy = std::max<LONG>(0, (w.rect.bottom - w.rect.top) - in.top - in.bottom);
    return s;
}

// Climbs parents, not owners, so an owned dialog is its own top-level window. An unknown handle
// gives nullptr; if a parent is missing from the table, the last window found is the answer.
HWND TopLevelOf(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    while (w && w->parent) {
        auto p = Find(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

// A window counts as visible when it and each of its ancestors have WS_VISIBLE; a parent missing
// from the table counts as hidden. Owners play no part. The caller holds the state lock, so the
// styles cannot change during the walk.
bool VisibleChain(const Window& w) {
    if (!(w.style & WS_VISIBLE)) return false;
    HWND p = w.parent;
    while (p) {
        auto pw = Find(p);
        if (!pw || !(pw->style & WS_VISIBLE)) return false;
        p = pw->parent;
    }
    return true;
}

namespace {

// A class name is either a string or an atom stored in the pointer value itself. Null is refused
// first, since it would also pass as an atom, of number 0. Strings are compared without regard to
// case.
bool NameMatches(const WindowClass& c, LPCWSTR name) {
    if (name == nullptr) return false;
    if (IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    return text::EqualsNoCase(c.name, std::u16string_view(name));
}

// A class registered by the asking instance wins at once. Failing that, a system class is
// preferred over the first match of another instance. So an instance with a "Button" of its own
// gets that one, while others get the system's.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    Lock lock(S().lock);
    RegisterSystemClasses();
    std::shared_ptr<WindowClass> any;
    for (auto& c : S().classes) {
        if (!NameMatches(*c, name)) continue;
        if (c->instance == instance) return c;
        if (!any || c->system) any = c;
    }
    return any;
}

// The 8-bit code page is tried first and UTF-8 is used when that conversion gives no result. Null
// turns into an empty string, so callers for whom null has a meaning must test the pointer
// themselves.
std::u16string Narrow2Wide(LPCSTR s) {
    if (s == nullptr) return {};
    auto w = text::FromAnsi(s);
    return w ? *w : text::FromUtf8(s);
}

std::string Wide2Narrow(std::u16string_view s) {
    auto n = text::ToAnsi(s);
    return n ? *n : text::ToUtf8(s);
}

// A class or resource name that may be an atom (MAKEINTRESOURCE) in 8-bit form.
struct NameArg {
    // ptr may point into storage, so the object has to stay in scope, and uncopied, for as long as
    // ptr is used. An atom passes through as its number without being read as text, and null stays
    // null.
    std::u16string storage;
    LPCWSTR ptr = nullptr;
    explicit NameArg(LPCSTR s) {
        if (s != nullptr && IS_INTRESOURCE(reinterpret_cast<uintptr_t>(s))) {
            ptr = reinterpret_cast<LPCWSTR>(s);
        } else if (s != nullptr) {
            storage = Narrow2Wide(s);
            ptr = storage.c_str();
        }
    }
};

// Answers 0 for an empty name, a missing procedure or a name that the same instance already holds.
// System classes are left out of the duplicate check, so a program may register its own "Button",
// which FindClass then prefers for that instance.
ATOM AddClass(std::shared_ptr<WindowClass> c) {
    Lock lock(S().lock);
    RegisterSystemClasses();
    if (c->name.empty() || c->proc == nullptr) return 0;
    NoteProcKind(c->proc, c->ansi);
    for (auto& existing : S().classes)
        if (!existing->system && existing->instance == c->instance && text::EqualsNoCase(existing->name, c->name))
            return 0;  // already registered by this instance
    c->atom = S().nextAtom++;
    // When the counter runs over to 0 it starts again at 0xC000, because 0 is the failure answer
    // and cannot serve as an atom.
    if (S().nextAtom == 0) S().nextAtom = 0xC000;
    S().classes.push_back(c);
    return c->atom;
}

// The instance must match exactly here, without the fallback FindClass has, and system classes
// cannot be removed. A class with live windows stays: CreateWindowCore counts liveWindows up and
// FinalPhase counts it down.
BOOL RemoveClass(LPCWSTR name, HINSTANCE instance) {
    Lock lock(S().lock);
    auto& v = S().classes;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto& c = *it;
        if (c->system || !NameMatches(*c, name) || c->instance != instance) continue;
        if (c->liveWindows > 0) return FALSE;
        v.erase(it);
        return TRUE;
    }
    return FALSE;
}

LRESULT SendW(HWND h, UINT m, WPARAM wp, LPARAM lp) { return SendMessageW(h, m, wp, lp); }

void NotifyPresenterCreated(HWND h) { CurrentPresenter().WindowCreated(h); }

// Changes that reach the presenter are made on the window's own thread, as Windows
// sends them there too.
bool OtherThread(HWND h) {
    // An unknown handle answers false, so the caller goes on in the current thread and reports the
    // failure from its own lookup.
    auto w = Find(h);
    return w && w->queue != CurrentQueue();
}

// Serves both the top-level list and the child lists of windows. A handle that is not in the list
// leaves it unchanged.
void RemoveFromZOrder(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

}  // namespace

// The done flag is a plain static, guarded by the state lock that FindClass and AddClass take
// before they call this. Both call it first, so the system classes are in the list before any
// lookup or registration goes through it.
void RegisterSystemClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    auto add = [](const char16_t* name, ATOM atom, WNDPROC proc, int extra, HBRUSH bg) {
        auto c = std::make_shared<WindowClass>();
        c->name = name;
        c->atom = atom;
        c->proc = proc;
        c->wndExtra = extra;
        c->system = true;
        c->style = CS_DBLCLKS | CS_PARENTDC;
        c->cursor = LoadCursorW(nullptr, IDC_ARROW);
        c->background = bg;
        S().classes.push_back(c);
        NoteProcKind(proc, false);
    };
    add(u"Button", kButtonClassAtom, ButtonProc, 0, nullptr);
    add(u"Static", kStaticClassAtom, StaticProc, 0, nullptr);
    // CreateWindowCore compares a class's atom with this same 0x8002 to recognise dialogs, so the
    // two numbers must stay equal. The background is a system colour index plus one, the Windows
    // convention that keeps colour 0 distinct from no brush.
    add(u"#32770", 0x8002, DialogClassProc, DLGWINDOWEXTRA, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    // Code that subclasses a window often hands one of the default procedures to CallWindowProc.
    // Their kinds are noted here so that text is converted for the right one.
    NoteProcKind(DefWindowProcW, false);
    NoteProcKind(DefWindowProcA, true);
}

// Copies the fields that have the same type in both structures, in either direction. lpszName and
// lpszClass differ in character type and are left out, so the caller has to set them before it
// uses the result.
template <class From, class To>
void CopyCreateFields(const From& f, To& t) {
    t.lpCreateParams = f.lpCreateParams;
    t.hInstance = f.hInstance;
    t.hMenu = f.hMenu;
    t.hwndParent = f.hwndParent;
    t.cy = f.cy;
    t.cx = f.cx;
    t.y = f.y;
    t.x = f.x;
    t.style = f.style;
    t.dwExStyle = f.dwExStyle;
}

// ---------------------------------------------------------------------------------------
// Procedure calls with 8-bit / UTF-16 conversion of the text messages

namespace {

// Which procedures expect 8-bit text: learnt from the classes and from the procedure
// replacements, so CallWindowProc can convert for a subclass of the other kind.
std::unordered_map<WNDPROC, bool>& ProcKinds() {
    // Read and written under the state lock, which NoteProcKind and ProcIsAnsi take. Like the
    // state, the map is never destroyed.
    static auto* kinds = new std::unordered_map<WNDPROC, bool>();
    return *kinds;
}

}  // namespace

// The latest note wins, so a procedure used with both kinds is treated as whichever was noted
// last.
void NoteProcKind(WNDPROC proc, bool ansi) {
    if (!proc) return;
    Lock lock(S().lock);
    ProcKinds()[proc] = ansi;
}

// The fallback answers for a procedure that was never noted. CallWindowProcW and CallWindowProcA
// pass their own kind, so an unknown procedure is called without conversion.
bool ProcIsAnsi(WNDPROC proc, bool fallback) {
    Lock lock(S().lock);
    auto it = ProcKinds().find(proc);
    return it == ProcKinds().end() ? fallback : it->second;
}

// The procedure and its kind are copied under the lock and the call is made after it is released.
// A procedure can run for long or wait for another thread; with the lock held, that thread would
// be stuck on its first window lookup. A window that is gone answers 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi) {
    WNDPROC proc = nullptr;
    bool ansi = false;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return 0;
        proc = w->proc;
        ansi = w->ansiProc;
    }
    return CallConverted(proc, ansi, hwnd, msg, wp, lp, callerAnsi);
}

// When caller and procedure use the same kind of text the call goes straight through. Otherwise
// the messages below are translated and the rest pass unchanged. Converted strings and structures
// are locals of this call, so a procedure that wants to keep a text has to copy it before it
// returns.
LRESULT CallConverted(WNDPROC proc, bool ansi, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi) {
    if (proc == nullptr) return 0;
    if (ansi == callerAnsi) return proc(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_SETTEXT: {
            // A null text stays null instead of turning into an empty string, so the procedure can
            // still tell the two apart.
            if (lp == 0) return proc(hwnd, msg, wp, lp);
            if (callerAnsi) {
                std::u16string w = Narrow2Wide(reinterpret_cast<LPCSTR>(lp));
                return proc(hwnd, msg, wp, reinterpret_cast<LPARAM>(w.c_str()));
            }
            std::string n = Wide2Narrow(reinterpret_cast<LPCWSTR>(lp));
            return proc(hwnd, msg, wp, reinterpret_cast<LPARAM>(n.c_str()));
        }
        case WM_GETTEXT: {
            // With no buffer or no room there is nothing to convert back, and the code below
            // relies on wp being at least 1 when it takes wp - 1.
            if (lp == 0 || wp == 0) return proc(hwnd, msg, wp, lp);
            if (callerAnsi) {  // the procedure writes UTF-16
                // The procedure fills a temporary buffer of its own kind, and the converted text
                // is then cut to the caller's size, which includes the terminator. For "Button"
                // and wp 5, len is min(6, 4) = 4: the caller gets "Butt", a zero, and the answer
                // 4. The answer is the copied length, not the procedure's own result.
                std::u16string buf(4096, u'\0');
                proc(hwnd, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
                std::string n = Wide2Narrow(buf.c_str());
                size_t len = std::min(n.size(), static_cast<size_t>(wp) - 1);
                std::memcpy(reinterpret_cast<char*>(lp), n.data(), len);
                reinterpret_cast<char*>(lp)[len] = 0;
                return static_cast<LRESULT>(len);
            }
            std::string buf(8192, '\0');
            proc(hwnd, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
            std::u16string w = Narrow2Wide(buf.c_str());
            size_t len = std::min(w.size(), static_cast<size_t>(wp) - 1);
            // The length counts UTF-16 units, so the byte count for the copy is twice that. The
            // terminator goes at index len, which is at most wp - 1.
            std::memcpy(reinterpret_cast<char16_t*>(lp), w.data(), len * sizeof(char16_t));
            reinterpret_cast<char16_t*>(lp)[len] = 0;
            return static_cast<LRESULT>(len);
        }
        case WM_NCCREATE:
        case WM_CREATE: {
            // In the branches below the procedure sees a translated copy of the creation
            // structure, so what it writes into the fields does not reach the caller's structure.
            if (lp == 0) return proc(hwnd, msg, wp, lp);
            if (callerAnsi) {
                auto* a = reinterpret_cast<CREATESTRUCTA*>(lp);
                CREATESTRUCTW c;
                CopyCreateFields(*a, c);
                std::u16string name = Narrow2Wide(a->lpszName);
                NameArg cls(a->lpszClass);
                // Narrow2Wide gives an empty string for null, so the null name is restored here
                // from the original pointer.
                c.lpszName = a->lpszName ? name.c_str() : nullptr;
                c.lpszClass = cls.ptr;
                return proc(hwnd, msg, wp, reinterpret_cast<LPARAM>(&c));
            }
            auto* wcs = reinterpret_cast<CREATESTRUCTW*>(lp);
            CREATESTRUCTA c;
            CopyCreateFields(*wcs, c);
            std::string name = wcs->lpszName ? Wide2Narrow(wcs->lpszName) : std::string();
            std::string cls;
            // A class given as an atom is a number in pointer form; reading it as a string would
            // access an invalid address. It is handed on as the same number.
            if (wcs->lpszClass && !IS_INTRESOURCE(reinterpret_cast<uintptr_t>(wcs->lpszClass))) {
                cls = Wide2Narrow(wcs->lpszClass);
                c.lpszClass = cls.c_str();
            } else {
                c.lpszClass = reinterpret_cast<LPCSTR>(wcs->lpszClass);
            }
            c.lpszName = wcs->lpszName ? name.c_str() : nullptr;
            return proc(hwnd, msg, wp, reinterpret_cast<LPARAM>(&c));
        }
        default:
            return proc(hwnd, msg, wp, lp);
    }
}

}  // namespace detail

using namespace detail;
using Lock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------------------
// Classes

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // A class must be registered under a real string. Null and atom values are refused before the
    // name is read.
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(reinterpret_cast<uintptr_t>(wc->lpszClassName)))
        return 0;
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    // Negative sizes count as none. CreateWindowCore casts wndExtra to an unsigned size, and there
    // -1 would turn into an enormous allocation.
    c->clsExtra = std::max(0, wc->cbClsExtra);
    c->wndExtra = std::max(0, wc->cbWndExtra);
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    return AddClass(c);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (wc == nullptr) return 0;
    // RegisterClassExW reads just the fields filled in below, and it also checks the class name,
    // so the other fields of the larger structure can stay unset.
    WNDCLASSEXW ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

// Does not go through RegisterClassExW, because the ansi mark has to be on the class before
// AddClass notes the kind of its procedure. Each window made from the class starts with that mark.
ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(reinterpret_cast<uintptr_t>(wc->lpszClassName)))
        return 0;
    auto c = std::make_shared<WindowClass>();
    c->name = Narrow2Wide(wc->lpszClassName);
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->ansi = true;
    c->clsExtra = std::max(0, wc->cbClsExtra);
    c->wndExtra = std::max(0, wc->cbWndExtra);
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    return AddClass(c);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) { return RemoveClass(className, instance); }

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    NameArg name(className);
    return RemoveClass(name.ptr, instance);
}

// The lookup is the one creation uses, so a class of another instance or a system class can be
// reported, with its own instance in hInstance. lpszClassName is the pointer the caller passed in,
// not the stored name.
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out) {
    auto c = FindClass(className, instance);
    if (!c || out == nullptr) return FALSE;
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = c->clsExtra;
    out->cbWndExtra = c->wndExtra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszClassName = className;
    return TRUE;
}

// maxCount includes the terminator and the answer does not. For "Button" and a maxCount of 4 the
// buffer receives "But" and the result is 3.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    auto w = Find(hwnd);
    if (!w || buffer == nullptr || maxCount <= 0) return 0;
    size_t n = std::min(w->cls->name.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, w->cls->name.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return static_cast<int>(n);
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount) {
    auto w = Find(hwnd);
    if (!w || buffer == nullptr || maxCount <= 0) return 0;
    std::string n = Wide2Narrow(w->cls->name);
    size_t len = std::min(n.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, n.data(), len);
    buffer[len] = 0;
    return static_cast<int>(len);
}

namespace {
// A cursor handle is this tag with the cursor id in the low 16 bits: id 32512 (0x7F00) becomes
// 0x00AE000000007F00. SetCursor compares such handles by value, so loading the same cursor twice
// gives equal handles and there is nothing to free.
constexpr uintptr_t kCursorTag = uintptr_t{0xAE} << 48;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // The standard cursors are identities; a presenter shows them (StandardCursorId).
    // Cursor resources of modules are not supported.
    if (instance != nullptr || !IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return nullptr;
    auto id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    // Any number within these bounds gets a handle; what it looks like is up to the presenter.
    if (id < 32512 || id > 32651) return nullptr;
    return reinterpret_cast<HCURSOR>(kCursorTag | id);
}
// No text conversion is needed, because the call accepts identifiers alone and a real string
// pointer is refused there.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name));
}
// Undoes LoadCursorW: everything above the low 16 bits must equal the tag. Null and handles of
// another make answer 0.
UINT StandardCursorId(HCURSOR cursor) {
    auto v = reinterpret_cast<uintptr_t>(cursor);
    return (v & ~uintptr_t{0xFFFF}) == kCursorTag ? static_cast<UINT>(v & 0xFFFF) : 0;
}
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous;
    {
        Lock lock(S().lock);
        previous = S().cursorShape;
        S().cursorShape = cursor;
    }
    // Told outside the lock and just on a real change. WM_SETCURSOR sets the same cursor again and
    // again while the mouse moves, and those calls end here without reaching the presenter.
    if (previous != cursor) CurrentPresenter().CursorChanged(cursor);
    return previous;
}

// ---------------------------------------------------------------------------------------
// Creation and destruction

namespace {

// Builds the window, enters it into the table and only then sends messages, because CallProc finds
// the procedure through the table. The order is WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, then
// showing. No lock is held while messages run, so a handler may destroy the window, and the handle
// is looked up again before it is returned. ansiCreate must point to a CREATESTRUCTA when
// callerAnsi is set.
HWND CreateWindowCore(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                      int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param, bool callerAnsi,
                      const void* ansiCreate) {
    auto cls = FindClass(className, instance);
    if (!cls) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    WindowPtr parentWindow;
    // A message-only parent is treated as no parent, which makes an ordinary top-level window.
    // Together with WS_CHILD it fails below, since a child needs a real parent.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (parent) {
        parentWindow = Find(parent);
        if (!parentWindow) return nullptr;
    } else if (child) {
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->queue = CurrentQueue();
    if (!child) w->scale = DefaultWindowScale();
    // WS_VISIBLE is held back until ShowWindow at the end. If it were set now, ShowWindow would
    // take a child as already shown and return without the show messages or the repaint.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    // The low style bits mean different things from class to class, so DS_MODALFRAME is honoured
    // for the dialog class alone.
    if (style & DS_MODALFRAME && cls->atom == 0x8002) w->exStyle |= WS_EX_DLGMODALFRAME;
    w->proc = cls->proc;
    w->ansiProc = cls->ansi;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    // For a child the menu argument is its control id. For other windows it is not stored and
    // reaches the procedure just through the creation structure.
    if (child) {
        w->parent = parent;
        w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menuOrId));
        w->uiState = parentWindow->uiState;
    } else if (parentWindow) {
        // Owners are top-level windows: when the caller names a control as parent, the window that
        // contains the control becomes the owner.
        w->owner = TopLevelOf(parent);
    }
    if (!child) {
        // The default marker in x decides for y as well, and the one in width for height, whatever
        // the second value is. A top-level window gets 100,100 and 640 by 480, a child gets zeros.
        if (x == CW_USEDEFAULT) {
            x = 100;
            y = 100;
        }
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
    } else {
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    }
    // Negative sizes count as 0, so right is never left of left here, nor bottom above top.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    HWND handle;
    {
        Lock lock(S().lock);
        // Serials rise by one per window and are the table's key. The handle joins the process id
        // and the serial, which is what IsLocal and Find take apart again.
        uint32_t serial = S().nextSerial++;
        handle = MakeWindowHandle(inkpopup::platform::ThisProcessId(), serial);
        w->handle = handle;
        S().windows[serial] = w;
        cls->liveWindows++;
        if (child)
            parentWindow->children.push_back(handle);
        else {
            // Lists run from front to back. A normal window goes in front of the other normal ones
            // but behind the topmost group: with T1 and T2 topmost, a new N turns T1, T2, A, B
            // into T1, T2, N, A, B. A topmost window goes to the very front. A new child, by
            // contrast, is appended behind its siblings.
            auto& z = S().topLevels;
            auto pos = z.begin();
            if (!(exStyle & WS_EX_TOPMOST))
                while (pos != z.end()) {
                    auto o = Find(*pos);
                    if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
                    ++pos;
                }
            z.insert(pos, handle);
        }
    }
    // The presenter learns of the window before the first message, so whatever a creation handler
    // does to it concerns a window the presenter has already met.
    if (!child) NotifyPresenterCreated(handle);

    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    // The structure shows the style as requested, including WS_VISIBLE, although the window does
    // not carry that bit yet. Position and size are the resolved values, with defaults filled in.
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    LPARAM lp = callerAnsi ? reinterpret_cast<LPARAM>(ansiCreate) : reinterpret_cast<LPARAM>(&cs);
    if (callerAnsi) {
        // CreateWindowExA could not know these values when it filled its structure, since the
        // default position and size and the message-only parent are resolved above.
        auto* a = reinterpret_cast<CREATESTRUCTA*>(const_cast<void*>(ansiCreate));
        a->hwndParent = parent;
        a->cx = width;
        a->cy = height;
        a->x = x;
        a->y = y;
    }
    // Zero from WM_NCCREATE refuses the window. created is still false then, so DestroyWindow
    // skips WM_DESTROY and the procedure gets WM_NCDESTROY alone. A -1 from WM_CREATE comes after
    // the flag is set and leads to both messages.
    if (!CallProc(handle, WM_NCCREATE, 0, lp, callerAnsi)) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (auto cw = Find(handle)) cw->created = true;
    if (CallProc(handle, WM_CREATE, 0, lp, callerAnsi) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!Find(handle)) return nullptr;
    SIZE cs2;
    {
        Lock lock(S().lock);
        auto cw = Find(handle);
        if (!cw) return nullptr;
        cs2 = ClientSize(*cw);
    }
    // The low word carries the client width and the high word the height, so 300 by 200 is sent as
    // 0x00C8012C.
    SendW(handle, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(cs2.cx), static_cast<WORD>(cs2.cy)));
    SendW(handle, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    // A child is shown without activation and keeps its place among its siblings; a top-level
    // window comes to the front and is activated.
    if (style & WS_VISIBLE) ShowWindow(handle, child ? SW_SHOWNA : SW_SHOW);
    if (!child) station::Publish();
    return Find(handle) ? handle : nullptr;
}

// Parents hear WM_DESTROY before their children, while the whole tree is still in the table and
// can be used by the handlers. DestroyWindow has already marked the first window as destroying;
// the children are marked here.
void DestroyPhase(HWND h) {
    // WM_DESTROY: the window first, then its children.
    SendW(h, WM_DESTROY, 0, 0);
    std::vector<HWND> kids;
    {
        Lock lock(S().lock);
        if (auto w = Find(h)) kids = w->children;
    }
    // Works on a copy, because the handlers may add or remove children. A child already destroyed
    // by a handler is skipped, and the destroying mark keeps a nested DestroyWindow from starting
    // a second round for the same window.
    for (HWND k : kids) {
        auto kw = Find(k);
        if (!kw || kw->destroying) continue;
        kw->destroying = true;
        DestroyPhase(k);
    }
}

// Goes depth first, so a window leaves the table after its children did. During WM_NCDESTROY its
// handle still works; once this returns, Find no longer knows it.
void FinalPhase(HWND h) {
    // WM_NCDESTROY: children first, the window last; then it leaves the table.
    std::vector<HWND> kids;
    {
        Lock lock(S().lock);
        if (auto w = Find(h)) kids = w->children;
    }
    for (HWND k : kids) FinalPhase(k);
    auto w = Find(h);
    // A handler may have removed the window already, for example by destroying it in a nested
    // call. Nothing is left to undo then.
    if (!w) return;
    SendW(h, WM_NCDESTROY, 0, 0);
    void* native = nullptr;
    bool topLevel = false;
    {
        Lock lock(S().lock);
        // The native handle is taken and cleared in one locked step and passed to the presenter
        // after the lock is released.
        native = w->native;
        w->native = nullptr;
        topLevel = w->parent == nullptr;
        if (w->parent) {
            if (auto p = Find(w->parent)) RemoveFromZOrder(p->children, h);
        } else {
            RemoveFromZOrder(S().topLevels, h);
        }
        // The shared state must not keep a dead handle: these three values are what GetFocus,
        // GetCapture and GetActiveWindow answer.
        if (S().focus == h) S().focus = nullptr;
        if (S().capture == h) S().capture = nullptr;
        if (S().active == h) S().active = nullptr;
        // Matches the increment in CreateWindowCore; at zero the class can be unregistered again.
        w->cls->liveWindows--;
        if (w->sysMenu) S().menus.erase(reinterpret_cast<uintptr_t>(w->sysMenu));
        ReleaseSurface(*w);
        S().windows.erase(WindowHandleSerial(h));
    }
    {
        // Timers live in the owning thread's queue under its own mutex, taken after the block
        // above has let go of the state lock. Removing them here keeps timer entries from naming a
        // window that is gone.
        std::lock_guard<std::mutex> qlock(w->queue->m);
        auto& t = w->queue->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.hwnd == h; }), t.end());
    }
    if (native) CurrentPresenter().NativeChildDetached(h, native);
    if (topLevel) CurrentPresenter().WindowDestroyed(h);
}

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    return CreateWindowCore(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId, instance,
                            param, false, nullptr);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    // cls must live until the call returns, as its ptr may point into it. The wide window name is
    // passed as null because the core hands the narrow structure to the procedure when the caller
    // is 8-bit. The text comes from a.lpszName during WM_NCCREATE.
    NameArg cls(className);
    CREATESTRUCTA a;
    a.lpCreateParams = param;
    a.hInstance = instance;
    a.hMenu = menuOrId;
    a.style = static_cast<LONG>(style);
    a.lpszName = windowName;
    a.lpszClass = className;
    a.dwExStyle = exStyle;
    // An 8-bit class's procedure receives the narrow structure as given; a UTF-16 class's
    // procedure gets it converted by CallProc.
    return CreateWindowCore(exStyle, cls.ptr, nullptr, style, x, y, width, height, parent, menuOrId, instance, param,
                            true, &a);
}

// Order matters: owned windows go first, then the window is hidden, focus and capture are taken
// away, the destroy messages run, and finally the owner is activated. An unknown window or one of
// another thread gives FALSE. A nested call from a handler of the same window finds the destroying
// mark and returns TRUE without doing anything.
BOOL DestroyWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (w->queue != CurrentQueue()) return FALSE;  // only the owning thread destroys
    if (w->destroying) return TRUE;
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        Lock lock(S().lock);
        for (HWND t : S().topLevels)
            if (auto o = Find(t); o && o->owner == hwnd) owned.push_back(t);
    }
    // The handles were collected under the lock and are destroyed after it is released. Each
    // destruction changes the top-level list, which would break a loop running over it, and sends
    // messages, which should not happen under the lock.
    for (HWND o : owned) DestroyWindow(o);
    w->destroying = true;
    // Visibility, owner, parent and root are read now, because FinalPhase takes the window out of
    // the table and the chain can no longer be followed after that.
    bool wasVisible = IsWindowVisible(hwnd) != FALSE;
    HWND owner = w->owner;
    HWND parent = w->parent;
    const HWND root = parent ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    if (wasVisible) {
        // The rect of a child is already in its parent's client coordinates, which is the form
        // needed to repaint the area it leaves behind.
        RECT old = w->rect;
        {
            Lock lock(S().lock);
            w->style &= ~WS_VISIBLE;
        }
        if (parent)
            InvalidateInternal(parent, &old, true, true, false);
        else
            CurrentPresenter().WindowShown(hwnd, false);
        NotifyPlacement(hwnd);
    }
    // Focus, capture and activation leave the window and its children.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
        // The message goes out while the window is still in the table, so its handler can work
        // with it. The focus is cleared afterwards, whatever the handler did with it.
        SendW(focus, WM_KILLFOCUS, 0, 0);
        Lock lock(S().lock);
        S().focus = nullptr;
    }
    HWND cap = GetCapture();
    if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    // Asked before FinalPhase, which clears the active window if it is this one; afterwards there
    // would be no way to tell.
    bool wasActive = GetActiveWindow() == hwnd;
    if (w->created)
        DestroyPhase(hwnd);
    FinalPhase(hwnd);
    // With the active window cleared, SetActiveWindow has no previous window to send deactivation
    // messages to. The owner becomes active if it is visible; otherwise no window does.
    if (wasActive) {
        {
            Lock lock(S().lock);
            S().active = nullptr;
        }
        if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
    }
    if (!parent) station::Publish();
    // A child's window tree has changed, so the presenter is told about its top-level window,
    // provided that one was not destroyed by a handler in the meantime.
    if (root && IsWindow(root)) CurrentPresenter().ControlsChanged(root);
    return TRUE;
}

// Handles of this process are answered from the table and others by the station, which stands for
// the windows of other processes.
BOOL IsWindow(HWND hwnd) {
    if (hwnd == nullptr) return FALSE;
    if (IsLocal(hwnd)) return Find(hwnd) ? TRUE : FALSE;
    return station::RemoteIsWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (hwnd == nullptr) return 0;
    if (!IsLocal(hwnd)) {
        if (!station::RemoteIsWindow(hwnd)) return 0;
        if (processId) *processId = WindowHandleProcess(hwnd);
        return 1;  // threads of other processes are not known; any nonzero value
    }
    auto w = Find(hwnd);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(inkpopup::platform::ThisProcessId());
    return w->queue->threadId;
}

// ---------------------------------------------------------------------------------------
// Default processing

namespace {

// Tests from outside to inside: beyond the window, client area, caption strip with its close box,
// and the frame for what remains. The left and top edges belong to the window, the right and
// bottom ones do not.
LRESULT HitTest(HWND hwnd, POINT screen) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return HTNOWHERE;
    RECT r = ScreenRect(*w);
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) return HTNOWHERE;
    RECT in = FrameInsets(w->style, w->exStyle, w->parent != nullptr);
    POINT o{r.left + in.left, r.top + in.top};
    SIZE cs = ClientSize(*w);
    if (screen.x >= o.x && screen.x < o.x + cs.cx && screen.y >= o.y && screen.y < o.y + cs.cy) return HTCLIENT;
    // The left inset serves as the height of the border above the caption. With the window's top
    // at 100, a border of 3 and a caption of 20, rows 103 to 122 are caption, and the client area
    // starts at 123. Rows 100 to 102 count as border.
    if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y >= r.top + in.left && screen.y < o.y) {
        int cap = GetSystemMetrics(SM_CYCAPTION);
        int btn = cap - 4;
        // The close box is as wide as the caption height less 4 and sits 2 pixels from the right
        // border. With the right edge at 400, a border of 3 and a caption of 20, closeRight is 395
        // and x from 379 to 394 hits the box.
        int closeRight = r.right - in.right - 2;
        if ((w->style & WS_SYSMENU) && screen.x >= closeRight - btn && screen.x < closeRight) return HTCLOSE;
        return HTCAPTION;
    }
    return HTBORDER;
}

// Closing from the frame or the keyboard is refused by a class with CS_NOCLOSE, or when the
// window's system menu has its SC_CLOSE item greyed, disabled or removed. A window whose system
// menu was never asked for has none stored, and closing is allowed. WM_CLOSE sent directly does
// not pass this test.
bool CloseAllowed(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return false;
    if (w->cls->style & CS_NOCLOSE) return false;
    if (!w->sysMenu) return true;
    auto it = S().menus.find(reinterpret_cast<uintptr_t>(w->sysMenu));
    if (it == S().menus.end()) return true;
    for (auto& item : it->second->items)
        if (item.id == SC_CLOSE) return (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
    return false;
}

// The keyboard cues are decided by the top-level window: a child passes the request up,
// the top-level window works out the new state and tells its whole tree.
void ChangeUiState(HWND hwnd, WPARAM wp) {
    WORD action = LOWORD(static_cast<uintptr_t>(wp));
    WORD flags = HIWORD(static_cast<uintptr_t>(wp)) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
    HWND parent = nullptr;
    WORD current = 0;
    bool keyboard = false;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        parent = w->parent;
        current = w->uiState;
        keyboard = S().lastInputKeyboard;
    }
    // Passed on as a message instead of a direct call, so that the procedure of each ancestor gets
    // a chance to handle or stop it.
    if (parent) {
        SendW(parent, WM_CHANGEUISTATE, wp, 0);
        return;
    }
    if (action == UIS_INITIALIZE) {
        // Cues show when the window came up from the keyboard, as after a key press.
        if (!flags) flags = UISF_HIDEFOCUS | UISF_HIDEACCEL;
        action = keyboard ? UIS_CLEAR : UIS_SET;
    } else if (action != UIS_SET && action != UIS_CLEAR) {
        return;
    }
    // The bits mean "hidden", so setting them hides the cues and clearing them shows them. From 3
    // (focus and mnemonics hidden), clearing UISF_HIDEACCEL leaves 1: mnemonics show and the focus
    // mark stays hidden. Without a change no message is sent and the tree is not walked.
    const WORD next = action == UIS_SET ? static_cast<WORD>(current | flags) : static_cast<WORD>(current & ~flags);
    if (next != current) SendW(hwnd, WM_UPDATEUISTATE, MAKEWPARAM(action, flags), 0);
}

// Stores the new state in this window and sends the message to a copy of its child list. Each
// child's procedure gets it in turn, so a grandchild is reached when the child passes the message
// on to the default procedure. Actions other than set and clear stop here.
void UpdateUiState(HWND hwnd, WPARAM wp) {
    const WORD action = LOWORD(static_cast<uintptr_t>(wp));
    const WORD flags = HIWORD(static_cast<uintptr_t>(wp)) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
    std::vector<HWND> children;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        if (action == UIS_SET) w->uiState = static_cast<WORD>(w->uiState | flags);
        else if (action == UIS_CLEAR) w->uiState = static_cast<WORD>(w->uiState & ~flags);
        else return;
        children = w->children;
    }
    for (HWND c : children) SendW(c, WM_UPDATEUISTATE, wp, 0);
}

WORD UiStateOf(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    return w ? w->uiState : 0;
}

// WM_SETICON keeps the caller's icon (answering the previous one) and tells the presenter,
// which shows it as the window's icon; WM_GETICON answers it (ICON_SMALL2: the small icon,
// else the big one, else the class icon).
LRESULT WindowIcon(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HICON old = nullptr;
    bool topLevel = false;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return 0;
        if (msg == WM_GETICON) {
            if (wp == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
            if (wp == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
            HICON best = w->iconSmall ? w->iconSmall : w->iconBig;
            return reinterpret_cast<LRESULT>(best ? best : w->cls->icon);
        }
        // Any wp other than ICON_SMALL writes the big icon. slot refers into the window object, so
        // it is read and replaced within the same locked step.
        HICON& slot = wp == ICON_SMALL ? w->iconSmall : w->iconBig;
        old = slot;
        slot = reinterpret_cast<HICON>(lp);
        topLevel = w->parent == nullptr;
    }
    if (topLevel) CurrentPresenter().WindowIconChanged(hwnd);
    return reinterpret_cast<LRESULT>(old);
}

}  // namespace

// The default behaviour works on the stored window fields. It takes the lock for short steps and
// sends follow-up messages after releasing it, so that a window's own procedure sees each of them.
// Messages not listed answer 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            // The name may be a number in pointer form, which must not be read as a string. The
            // text then stays as it was.
            if (cs && cs->lpszName && !IS_INTRESOURCE(reinterpret_cast<uintptr_t>(cs->lpszName))) {
                Lock lock(S().lock);
                if (auto w = Find(hwnd)) w->text = cs->lpszName;
            }
            // CreateWindowCore destroys the window when WM_NCCREATE answers zero, so a procedure
            // has to pass on this value for creation to succeed.
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            bool topLevel = false;
            {
                Lock lock(S().lock);
                auto w = Find(hwnd);
                if (!w) return FALSE;
                w->text = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
                topLevel = w->parent == nullptr;
            }
            // A top-level text is part of the frame and is published to other processes, so frame,
            // presenter and station are all told. For a child the presenter alone hears of it. The
            // lock is already released at this point.
            if (topLevel) {
                InvalidateInternal(hwnd, nullptr, false, false, true);
                CurrentPresenter().WindowTextChanged(hwnd);
                station::Publish();
            } else {
                CurrentPresenter().ControlChanged(hwnd);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            if (lp == 0 || wp == 0) return 0;
            Lock lock(S().lock);
            auto w = Find(hwnd);
            auto* out = reinterpret_cast<char16_t*>(lp);
            if (!w) {
                out[0] = 0;
                return 0;
            }
            // wp counts the terminator: with wp 1 nothing but the zero is written and the answer
            // is 0.
            size_t n = std::min(w->text.size(), static_cast<size_t>(wp) - 1);
            std::memcpy(out, w->text.data(), n * sizeof(char16_t));
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Lock lock(S().lock);
            auto w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // A window that does no painting of its own still has to run this pair, which under
            // the Windows contract marks the update region as painted. Without it WM_PAINT would
            // keep coming.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            {
                Lock lock(S().lock);
                auto w = Find(hwnd);
                if (w) brush = w->cls->background;
            }
            // Zero tells the sender that the background was not erased, the normal answer for a
            // class without a brush.
            if (!brush) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wp), &rc, brush);
            return 1;
        }
        case WM_NCPAINT:
            PaintFrame(hwnd);
            return 0;
        case WM_NCHITTEST:
            // The macros sign-extend the two halves, since screen coordinates can be negative on a
            // monitor left of or above the main one.
            return HitTest(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        case WM_NCLBUTTONDOWN:
            // A press on the close box travels by message: WM_SYSCOMMAND, the CloseAllowed test,
            // WM_CLOSE, and at last DestroyWindow. A procedure can stop it at each of these
            // messages.
            if (wp == static_cast<WPARAM>(HTCLOSE)) SendW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lp);
            if (wp == static_cast<WPARAM>(HTCAPTION)) SetActiveWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of the command for itself, so they are masked off
            // before the comparison: 0xF063 still counts as SC_CLOSE, 0xF060.
            if ((wp & 0xFFF0) == SC_CLOSE && CloseAllowed(hwnd)) SendW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSKEYDOWN:
            // F4 comes as a system key when Alt is held. The key goes to the focused window, often
            // a control, so the command is sent to its top-level window.
            if (wp == VK_F4) SendW(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
            // Alt shows the mnemonic underlines.
            if (wp == VK_MENU) SendW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
            return 0;
        case WM_CHANGEUISTATE:
            ChangeUiState(hwnd, wp);
            return 0;
        case WM_UPDATEUISTATE:
            UpdateUiState(hwnd, wp);
            return 0;
        case WM_QUERYUISTATE:
            return UiStateOf(hwnd);
        case WM_SETICON:
        case WM_GETICON:
            return WindowIcon(hwnd, msg, wp, lp);
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSCROLLBAR: {
            // Sets the colours on the control's device context and returns the matching brush. The
            // brush belongs to the system, so the receiver must not delete it. Edit and list boxes
            // below do the same with the window colour.
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_3DFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        case WM_SETFONT: {
            Lock lock(S().lock);
            // Just the handle is stored and it is not deleted with the window, so whoever created
            // the font keeps it valid while it is in use and frees it later.
            if (auto w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wp);
            return 0;
        }
        case WM_GETFONT: {
            Lock lock(S().lock);
            auto w = Find(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_WINDOWPOSCHANGED: {
            // WM_MOVE and WM_SIZE are derived from this message. A procedure that handles
            // WM_WINDOWPOSCHANGED and does not pass it on will not receive them from here.
            auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
            if (!pos) return 0;
            RECT cr;
            GetClientRect(hwnd, &cr);
            if (!(pos->flags & SWP_NOMOVE)) {
                POINT o{0, 0};
                {
                    Lock lock(S().lock);
                    auto w = Find(hwnd);
                    if (w) {
                        RECT in = FrameInsets(w->style, w->exStyle, w->parent != nullptr);
                        // The position reported is that of the client area: in screen coordinates
                        // for a top-level window, in the parent's client coordinates for a child.
                        o = POINT{w->rect.left + in.left, w->rect.top + in.top};
                    }
                }
                SendW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
            }
            if (!(pos->flags & SWP_NOSIZE))
                SendW(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wp) != 0) {
                HWND f = GetFocus();
                // A focus already inside the window is left alone, so a dialog that focused one of
                // its controls keeps it. SetActiveWindow stores the new active window before it
                // sends this message, so SetFocus does not start another activation.
                if (!f || (f != hwnd && !IsChild(hwnd, f))) SetFocus(hwnd);
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        case WM_SETCURSOR: {
            // The parent may decide first; then the class cursor over the client area.
            HWND parent = GetAncestor(hwnd, GA_PARENT);
            // Each child asks its parent first, and the parent's default processing does the same,
            // so the outermost ancestor decides before the inner ones. A nonzero answer ends the
            // search.
            if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) && parent && SendW(parent, WM_SETCURSOR, wp, lp)) return TRUE;
            HCURSOR cursor = nullptr;
            {
                Lock lock(S().lock);
                if (auto w = Find(hwnd)) cursor = w->cls->cursor;
            }
            if (static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))) == HTCLIENT && cursor) {
                SetCursor(cursor);
                return TRUE;
            }
            // Outside the client area, or without a class cursor, a window that is not a child
            // sets the arrow. A child leaves the cursor alone and answers FALSE.
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return FALSE;
        }
        case WM_QUERYDRAGICON: {
            Lock lock(S().lock);
            auto w = Find(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->cls->icon) : 0;
        }
        case WM_PRINT:
        case WM_PRINTCLIENT:
            return 0;
        default:
            return 0;
    }
}

// Handles the messages that carry 8-bit text and leaves the rest to DefWindowProcW. The text is
// stored as UTF-16 in either case, so both default procedures work on the same field.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            if (cs && cs->lpszName) {
                Lock lock(S().lock);
                if (auto w = Find(hwnd)) w->text = Narrow2Wide(cs->lpszName);
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            std::u16string w = Narrow2Wide(reinterpret_cast<LPCSTR>(lp));
            // The converted string lives until this call returns, which is enough because
            // DefWindowProcW copies it. Null is passed on as null, although the conversion made an
            // empty string of it.
            return DefWindowProcW(hwnd, msg, wp, lp ? reinterpret_cast<LPARAM>(w.c_str()) : 0);
        }
        case WM_GETTEXT: {
            if (lp == 0 || wp == 0) return 0;
            std::string n;
            {
                Lock lock(S().lock);
                auto w = Find(hwnd);
                if (w) n = Wide2Narrow(w->text);
            }
            size_t len = std::min(n.size(), static_cast<size_t>(wp) - 1);
            std::memcpy(reinterpret_cast<char*>(lp), n.data(), len);
            reinterpret_cast<char*>(lp)[len] = 0;
            return static_cast<LRESULT>(len);
        }
        case WM_GETTEXTLENGTH: {
            Lock lock(S().lock);
            auto w = Find(hwnd);
            // Measured after the conversion, since a UTF-16 unit can become more than one byte. A
            // length taken from the stored text could make the caller's buffer too small.
            return w ? static_cast<LRESULT>(Wide2Narrow(w->text).size()) : 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The kind of the procedure being called decides about conversion, not the window's current one.
// That is how a UTF-16 subclass can call the 8-bit procedure it replaced.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return CallConverted(proc, ProcIsAnsi(proc, false), hwnd, msg, wp, lp, false);
}
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return CallConverted(proc, ProcIsAnsi(proc, true), hwnd, msg, wp, lp, true);
}

// ---------------------------------------------------------------------------------------
// Window data

namespace {

// The shared setter behind the 8, 4 and 2 byte calls. Indexes from 0 up address the class's extra
// bytes, negative ones name fields. width matters for the extra bytes alone and ansi for
// GWLP_WNDPROC alone. The answer is the old value; 0 also stands for failure, so the two look
// alike.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, size_t width, bool ansi) {
    auto w = Find(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        Lock lock(S().lock);
        size_t off = static_cast<size_t>(index);
        // The whole value has to fit. With 16 extra bytes, an 8-byte value fits at index 8 at the
        // latest; index 12 would end at 20 and is refused.
        if (off + width > w->extra.size()) return 0;
        LONG_PTR old = 0;
        // Copied byte by byte because the index need not be aligned. old starts at 0 so that the
        // bytes a narrow copy does not fill are defined, and a 4-byte value is then sign-extended
        // so that a stored -1 reads as -1.
        std::memcpy(&old, w->extra.data() + off, width);
        if (width == 4) old = static_cast<LONG>(old);
        std::memcpy(w->extra.data() + off, &value, width);
        return old;
    }
    switch (index) {
        case GWLP_WNDPROC: {
            Lock lock(S().lock);
            LONG_PTR old = reinterpret_cast<LONG_PTR>(w->proc);
            // Both procedures are noted: the old one because the subclass will hand the returned
            // pointer to CallWindowProc, the new one because it may itself be replaced later.
            // Without the notes the text kind would have to be guessed from the caller.
            NoteProcKind(w->proc, w->ansiProc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            w->ansiProc = ansi;
            NoteProcKind(w->proc, ansi);
            return old;
        }
        case GWLP_HINSTANCE: {
            Lock lock(S().lock);
            LONG_PTR old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        }
        case GWLP_HWNDPARENT: {
            Lock lock(S().lock);
            // On a top-level window this index changes the owner. A child is refused; SetParent
            // moves children.
            if (w->parent) return 0;
            LONG_PTR old = reinterpret_cast<LONG_PTR>(w->owner);
            w->owner = reinterpret_cast<HWND>(value);
            return old;
        }
        case GWLP_ID: {
            Lock lock(S().lock);
            LONG_PTR old = w->id;
            w->id = value;
            return old;
        }
        case GWLP_USERDATA: {
            Lock lock(S().lock);
            LONG_PTR old = w->userData;
            w->userData = value;
            return old;
        }
        case GWL_STYLE:
        case GWL_EXSTYLE: {
            STYLESTRUCT ss;
            {
                Lock lock(S().lock);
                ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
            }
            ss.styleNew = static_cast<DWORD>(value);
            // The procedure may edit ss.styleNew, and it is that value which is stored below. The
            // message goes out without the lock, so the window is checked again before it is
            // written to.
            SendW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
            bool visibilityChanged = false;
            {
                Lock lock(S().lock);
                if (!Find(hwnd)) return 0;
                if (index == GWL_STYLE) {
                    // The exclusive or leaves the bits that differ, so the test is true when
                    // WS_VISIBLE is being turned on or off and false when it stays.
                    visibilityChanged = ((w->style ^ ss.styleNew) & WS_VISIBLE) != 0;
                    w->style = ss.styleNew;
                } else {
                    w->exStyle = ss.styleNew;
                }
            }
            SendW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
            if (visibilityChanged) NotifyPlacement(hwnd);
            // The cast through LONG sign-extends. A style with WS_POPUP, 0x80000000, therefore
            // comes back negative, the same as GetLong reports it.
            return static_cast<LONG_PTR>(static_cast<LONG>(ss.styleOld));
        }
        default:
            return 0;
    }
}

// The reading side of SetLong, with the same index rules and the same size check. Extra values of
// 4 bytes are sign-extended and those of 2 bytes zero-extended. For GWLP_HWNDPARENT a child
// answers its parent and a top-level window its owner.
LONG_PTR GetLong(HWND hwnd, int index, size_t width) {
    auto w = Find(hwnd);
    if (!w) return 0;
    Lock lock(S().lock);
    if (index >= 0) {
        size_t off = static_cast<size_t>(index);
        if (off + width > w->extra.size()) return 0;
        LONG_PTR v = 0;
        std::memcpy(&v, w->extra.data() + off, width);
        if (width == 4) v = static_cast<LONG>(v);
        if (width == 2) v = static_cast<WORD>(v);
        return v;
    }
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWLP_ID: return w->id;
        case GWLP_USERDATA: return w->userData;
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        default: return 0;
    }
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, 8, false); }
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return GetLong(hwnd, index, 8); }
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetLong(hwnd, index, value, 8, true); }
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetLong(hwnd, index, 8); }
// The named fields keep 64 bits, so the 4-byte calls cut a pointer to its lower half. Procedures,
// instances and pointers in the user data need the LongPtr calls.
LONG SetWindowLongW(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetLong(hwnd, index, value, 4, false)); }
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetLong(hwnd, index, 4)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetLong(hwnd, index, value, 4, true)); }
LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetLong(hwnd, index, 4)); }
WORD SetWindowWord(HWND hwnd, int index, WORD value) {
    // Two-byte access is limited to the extra bytes. A named field would otherwise be overwritten
    // as a whole with a 16-bit value.
    if (index < 0) return 0;
    return static_cast<WORD>(SetLong(hwnd, index, value, 2, false));
}
WORD GetWindowWord(HWND hwnd, int index) { return index < 0 ? 0 : static_cast<WORD>(GetLong(hwnd, index, 2)); }

// ---------------------------------------------------------------------------------------
// Properties

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    // Properties are kept by string; atom names are refused here and in the other two property
    // calls. Names are compared without regard to case and an existing one is overwritten, so each
    // name occurs once per window.
    if (name == nullptr || IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return FALSE;
    bool topLevel;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return FALSE;
        topLevel = w->parent == nullptr;
        auto it = std::find_if(w->props.begin(), w->props.end(),
                               [&](auto& p) { return text::EqualsNoCase(p.first, std::u16string_view(name)); });
        if (it != w->props.end())
            it->second = data;
        else
            w->props.emplace_back(name, data);
    }
    // GetPropW and EnumPropsExW in other processes read properties through the station, so a
    // change on a top-level window is published. Properties of children are not.
    if (topLevel) station::Publish();
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (name == nullptr || IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return nullptr;
    // A window of another process is answered from what the station holds for it.
    if (!IsLocal(hwnd)) {
        for (auto& p : station::RemoteProps(hwnd))
            if (text::EqualsNoCase(p.first, std::u16string_view(name))) return p.second;
        return nullptr;
    }
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    for (auto& p : w->props)
        if (text::EqualsNoCase(p.first, std::u16string_view(name))) return p.second;
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (name == nullptr || IS_INTRESOURCE(reinterpret_cast<uintptr_t>(name))) return nullptr;
    HANDLE old = nullptr;
    bool topLevel = false, found = false;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return nullptr;
        topLevel = w->parent == nullptr;
        for (auto it = w->props.begin(); it != w->props.end(); ++it)
            if (text::EqualsNoCase(it->first, std::u16string_view(name))) {
                old = it->second;
                w->props.erase(it);
                // A separate flag is needed because a stored value may itself be null. Removing
                // such a property is still a change to publish, though the caller receives null.
                found = true;
                break;
            }
    }
    if (found && topLevel) station::Publish();
    return old;
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    NameArg n(name);
    return SetPropW(hwnd, n.ptr, data);
}
HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    NameArg n(name);
    return GetPropW(hwnd, n.ptr);
}
HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    NameArg n(name);
    return RemovePropW(hwnd, n.ptr);
}

// Runs over a copy and without the lock, so the callback may set or remove properties. It starts
// with the property added last. The answer is the callback's last value, or -1 when there is no
// callback, no such window in this process or no property.
int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW callback, LPARAM param) {
    if (callback == nullptr) return -1;
    std::vector<std::pair<std::u16string, HANDLE>> props;
    if (IsLocal(hwnd)) {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return -1;
        props = w->props;
    } else {
        props = station::RemoteProps(hwnd);
    }
    if (props.empty()) return -1;
    int last = -1;
    for (auto it = props.rbegin(); it != props.rend(); ++it) {
        std::u16string name = it->first;  // a writable copy, as the callback's type allows writing
        last = callback(hwnd, name.data(), it->second, static_cast<ULONG_PTR>(param));
        if (!last) break;
    }
    return last;
}

// ---------------------------------------------------------------------------------------
// Relations

HWND GetParent(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    // The style decides which relation is reported: the parent for WS_CHILD, the owner for
    // WS_POPUP. An owned window with neither style gets nullptr here; GetWindow with GW_OWNER
    // still finds its owner.
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    Lock lock(S().lock);
    auto w = Find(child);
    if (!w || !w->parent) return nullptr;  // only children move between parents here
    auto np = Find(newParent);
    if (!np) return nullptr;
    HWND old = w->parent;
    if (auto op = Find(old)) RemoveFromZOrder(op->children, child);
    // The child becomes the front one in its new parent. Its rect is not converted, so a child at
    // 10,10 is again at 10,10, now counted from the new parent's client area.
    np->children.insert(np->children.begin(), child);
    w->parent = newParent;
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    switch (flags) {
        // A known top-level window answers the desktop handle, not null. EnableWindow depends on
        // that to tell children from top-level windows.
        case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT: return TopLevelOf(hwnd);
        case GA_ROOTOWNER: {
            HWND h = TopLevelOf(hwnd);
            // Follows the owners from the top-level window up. If A owns B and B owns C, a control
            // inside C leads to C, then B, then A.
            for (auto t = Find(h); t && t->owner; t = Find(t->owner)) h = t->owner;
            return h;
        }
        default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    const std::vector<HWND>* siblings = &S().topLevels;
    if (w->parent) {
        auto p = Find(w->parent);
        if (!p) return nullptr;
        // The pointer stays good after p goes out of scope, because the table still holds the
        // parent and the lock keeps it there until the function returns.
        siblings = &p->children;
    }
    auto pos = std::find(siblings->begin(), siblings->end(), hwnd);
    switch (cmd) {
        case GW_HWNDFIRST: return siblings->empty() ? nullptr : siblings->front();
        case GW_HWNDLAST: return siblings->empty() ? nullptr : siblings->back();
        // "Next" means one place further back, as lists run from front to back. A window missing
        // from its list has no neighbours.
        case GW_HWNDNEXT: return (pos == siblings->end() || pos + 1 == siblings->end()) ? nullptr : *(pos + 1);
        case GW_HWNDPREV: return (pos == siblings->end() || pos == siblings->begin()) ? nullptr : *(pos - 1);
        case GW_OWNER: return w->owner;
        case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
        case GW_ENABLEDPOPUP: {
            // The answer is the frontmost window owned by this one that is both visible and
            // enabled, or null if there is none.
            for (HWND t : S().topLevels)
                if (auto o = Find(t); o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED))
                    return t;
            return nullptr;
        }
        default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    Lock lock(S().lock);
    if (hwnd == nullptr) return S().topLevels.empty() ? nullptr : S().topLevels.front();
    auto w = Find(hwnd);
    return (w && !w->children.empty()) ? w->children.front() : nullptr;
}

// Finds the ancestor at any depth. A window is not its own child, and owned windows do not count,
// since only parent links are followed.
BOOL IsChild(HWND parent, HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
    Lock lock(S().lock);
    auto w = Find(dialog);
    if (!w) return nullptr;
    // Looks at direct children and takes the first with that id, from front to back, so among
    // equal ids the front one wins. Controls nested deeper are not found.
    for (HWND c : w->children)
        if (auto cw = Find(c); cw && static_cast<int>(cw->id) == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    return (w && w->parent) ? static_cast<int>(w->id) : 0;
}

HWND GetDesktopWindow() {
    // A fixed handle of serial 0 that no real window has.
    return MakeWindowHandle(inkpopup::platform::ThisProcessId(), 0);
}

// ---------------------------------------------------------------------------------------
// Text

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!Find(hwnd)) return FALSE;
    // Goes through the message so that controls with a WM_SETTEXT handler of their own notice the
    // change. A null text clears the window text.
    return static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    // The buffer holds an empty string before anything can fail, so a caller that ignores the
    // result still reads valid text.
    buffer[0] = 0;
    if (!Find(hwnd)) return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    buffer[0] = 0;
    if (!Find(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
std::u16string GetWindowTextString(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One extra unit leaves room for the terminator: for "OK" n is 2, the buffer 3 and got 2. The
    // string is cut to what was really copied, because the text can change between the two
    // messages.
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, got)));
    return s;
}

// ---------------------------------------------------------------------------------------
// State

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // The state is already as asked when these match: for an enabled window and enable TRUE
        // both sides are false. No message is sent then. The answer tells whether the window was
        // disabled before, not whether the call worked.
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // A disabled window takes no input, so focus and capture leave it and any window inside it
    // before WM_ENABLE is sent.
    if (!enable) {
        HWND f = GetFocus();
        if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
        HWND c = GetCapture();
        if (c && (c == hwnd || IsChild(hwnd, c))) ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (GetAncestor(hwnd, GA_PARENT) != GetDesktopWindow()) CurrentPresenter().ControlChanged(hwnd);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    // Windows of other processes are shown through the station and those of another thread on that
    // thread, so the messages and presenter calls below run where the window lives. The answer is
    // the earlier visibility, not success.
    if (!IsLocal(hwnd)) return station::RemoteShow(hwnd, cmd) ? TRUE : FALSE;
    if (OtherThread(hwnd)) return static_cast<BOOL>(RunOnWindowThread(hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }));
    bool wasVisible, child;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = w->parent != nullptr;
    }
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    // Each command other than SW_HIDE counts as showing, the minimising and maximising ones
    // included. IsIconic and IsZoomed answer FALSE to match.
    bool show = cmd != SW_HIDE;
    // If the visibility already fits, just the activating commands listed here go on. SW_SHOW on a
    // visible top-level window thus still raises and activates it, while SW_SHOWNA does nothing. A
    // visible child is stopped by the second test below, as it gets SWP_NOACTIVATE.
    if (show == wasVisible && cmd != SW_SHOW && cmd != SW_SHOWNORMAL && cmd != SW_RESTORE && cmd != SW_SHOWDEFAULT)
        return wasVisible ? TRUE : FALSE;
    if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show) {
        flags |= SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE;
    } else {
        flags |= SWP_SHOWWINDOW;
        if (child || cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE)
            flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    }
    if (show == wasVisible && (flags & SWP_NOACTIVATE)) return wasVisible ? TRUE : FALSE;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
    if (!show && GetActiveWindow() == hwnd) {
        // Activation moves to the owner (or nowhere), and the focus leaves the hidden window.
        HWND owner = GetWindow(hwnd, GW_OWNER);
        HWND next = (owner && IsWindowVisible(owner) && IsWindowEnabled(owner)) ? owner : nullptr;
        SetActiveWindow(next);
        HWND f = GetFocus();
        // When an owner takes over, its WM_ACTIVATE processing moves the focus. With no successor
        // nobody would, so the focus is cleared here if it is still inside the hidden window.
        if (!next && f && (f == hwnd || IsChild(hwnd, f))) SetFocus(nullptr);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (hwnd && !IsLocal(hwnd)) return station::RemoteIsVisible(hwnd) ? TRUE : FALSE;
    Lock lock(S().lock);
    auto w = Find(hwnd);
    return (w && VisibleChain(*w)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND) { return FALSE; }
BOOL IsZoomed(HWND) { return FALSE; }

// ---------------------------------------------------------------------------------------
// Focus, capture, keys

HWND SetFocus(HWND hwnd) {
    // The new window's top-level window is activated first, then the focus changes, and then the
    // two windows hear of it. An unknown handle returns nullptr and changes nothing. A null handle
    // takes the focus away from the current window.
    HWND old;
    {
        Lock lock(S().lock);
        if (hwnd && !Find(hwnd)) return nullptr;
        old = S().focus;
        if (old == hwnd) return old;
    }
    if (hwnd) {
        HWND top = TopLevelOf(hwnd);
        if (GetActiveWindow() != top) SetActiveWindow(top);
        Lock lock(S().lock);
        // Activation sends messages, and their handlers may have set the focus already. If they
        // chose this window the work is done; otherwise the focus is read afresh, so that
        // WM_KILLFOCUS goes to the window that has it now.
        if (S().focus == hwnd) return old;
        old = S().focus;
    }
    {
        Lock lock(S().lock);
        S().focus = hwnd;
    }
    if (old && Find(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The handler of WM_KILLFOCUS may have moved the focus elsewhere. Then this window no longer
    // has it and must not be told that it does.
    if (hwnd && GetFocus() == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    const HWND oldTop = old ? TopLevelOf(old) : nullptr;
    const HWND newTop = hwnd ? TopLevelOf(hwnd) : nullptr;
    // The presenter follows the focus per top-level window. The one losing it is told when the
    // focus crosses to another, and a move between two controls of one window is reported once,
    // for the new control.
    if (oldTop && oldTop != newTop) CurrentPresenter().FocusChanged(oldTop, nullptr);
    if (newTop && GetFocus() == hwnd) CurrentPresenter().FocusChanged(newTop, hwnd);
    return old;
}

HWND GetFocus() {
    Lock lock(S().lock);
    return S().focus;
}

// Null is not a known window, so it is refused and the capture stays; ReleaseCapture ends it. The
// window that loses the capture is told which one took it.
HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Lock lock(S().lock);
        if (!Find(hwnd)) return nullptr;
        old = S().capture;
        S().capture = hwnd;
    }
    if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Lock lock(S().lock);
        old = S().capture;
        // Cleared before the message goes out, so the handler sees that nobody has the capture,
        // and a ReleaseCapture inside it finds nothing to do.
        S().capture = nullptr;
    }
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Lock lock(S().lock);
    return S().capture;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    Lock lock(S().lock);
    *pt = S().cursor;
    return TRUE;
}

int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256) return 0;
    // The mouse buttons are not queued as keys: their state is the devices'.
    if (virtualKey == VK_LBUTTON || virtualKey == VK_RBUTTON || virtualKey == VK_MBUTTON)
        return GetAsyncKeyState(virtualKey);
    // 0x8000 is the sign bit of the result, so a caller can test for a negative value. syncKeys is
    // read atomically and needs no lock, unlike the keys array below.
    return S().syncKeys[virtualKey].load() ? static_cast<int16_t>(0x8000) : 0;
}
int16_t GetAsyncKeyState(int virtualKey) {
    Lock lock(S().lock);
    return (virtualKey >= 0 && virtualKey < 256 && S().keys[virtualKey]) ? static_cast<int16_t>(0x8000) : 0;
}

// ---------------------------------------------------------------------------------------
// Geometry

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    *rect = ScreenRect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    SIZE s = ClientSize(*w);
    *rect = RECT{0, 0, s.cx, s.cy};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    if (!pt) return FALSE;
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    POINT o = ClientOriginScreen(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    if (!pt) return FALSE;
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    POINT o = ClientOriginScreen(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// Null on either side means the screen, whose origin is 0,0. From a client origin of 113,128 to
// one of 103,123 the shift is 10,5, so a point 1,1 becomes 11,6 and the result is 0x0005000A. With
// null points the shift is still returned. An unknown window gives 0, which also stands for no
// shift.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    Lock lock(S().lock);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        auto w = Find(from);
        if (!w) return 0;
        a = ClientOriginScreen(*w);
    }
    if (to) {
        auto w = Find(to);
        if (!w) return 0;
        b = ClientOriginScreen(*w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) return FALSE;
    // The reverse of ClientSize: from the wanted client area to the window that holds it. With
    // insets of 3 and a top of 23, a client of 0,0,200,100 becomes -3,-23,203,103, a window of 206
    // by 126. No height is added for a menu.
    RECT in = FrameInsets(style, exStyle, (style & WS_CHILD) != 0);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // Repeats the whole call on the thread that owns the window, so its messages arrive there and
    // the presenter is called from there.
    if (OtherThread(hwnd))
        return static_cast<BOOL>(RunOnWindowThread(hwnd, [=] { return static_cast<LRESULT>(SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags)); }));
    WINDOWPOS pos;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return FALSE;
        pos.hwnd = hwnd;
        pos.hwndInsertAfter = insertAfter;
        // Fields that the flags exclude are filled with the present geometry, so a
        // WM_WINDOWPOSCHANGING handler sees true values in each case.
        pos.x = (flags & SWP_NOMOVE) ? w->rect.left : x;
        pos.y = (flags & SWP_NOMOVE) ? w->rect.top : y;
        pos.cx = (flags & SWP_NOSIZE) ? w->rect.right - w->rect.left : std::max(0, cx);
        pos.cy = (flags & SWP_NOSIZE) ? w->rect.bottom - w->rect.top : std::max(0, cy);
        pos.flags = flags;
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler may have changed the position, the size or the flags. From here on the values in
    // pos count, not the arguments. The window is looked up again below, as the handler may also
    // have destroyed it.
    flags = pos.flags;
    bool child, wasVisible, nowVisible, moved, sized;
    RECT oldRect;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return FALSE;
        child = w->parent != nullptr;
        oldRect = w->rect;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        RECT nr = RECT{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
        // The flags have the last word, even if the handler wrote new numbers. An old rect of
        // 10,10,110,60 with SWP_NOMOVE and a size of 200 by 80 gives 10,10,210,90. SWP_NOSIZE does
        // the opposite and puts the old size at the new corner.
        if (flags & SWP_NOMOVE) {
            nr.right = oldRect.left + (nr.right - nr.left);
            nr.bottom = oldRect.top + (nr.bottom - nr.top);
            nr.left = oldRect.left;
            nr.top = oldRect.top;
        }
        if (flags & SWP_NOSIZE) {
            nr.right = nr.left + (oldRect.right - oldRect.left);
            nr.bottom = nr.top + (oldRect.bottom - oldRect.top);
        }
        moved = nr.left != oldRect.left || nr.top != oldRect.top;
        sized = (nr.right - nr.left) != (oldRect.right - oldRect.left) || (nr.bottom - nr.top) != (oldRect.bottom - oldRect.top);
        w->rect = nr;
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        nowVisible = (w->style & WS_VISIBLE) != 0;
        if (!(flags & SWP_NOZORDER)) {
            std::vector<HWND>* z = &S().topLevels;
            if (child) {
                auto p = Find(w->parent);
                z = p ? &p->children : nullptr;
            }
            if (z) {
                // The topmost bit is changed before the window is placed, because the search for
                // its place below reads it.
                if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
                if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
                // Taken out first so that the handle cannot stand in the list twice and the new
                // place is counted among the other windows.
                RemoveFromZOrder(*z, hwnd);
                if (insertAfter == HWND_BOTTOM) {
                    z->push_back(hwnd);
                } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                    auto it = z->begin();
                    // A normal top-level window stops behind the topmost group, while topmost
                    // windows and children go to the very front. With T1 topmost, raising B in T1,
                    // A, B gives T1, B, A; with HWND_TOPMOST it gives B, T1, A.
                    if (!child && !(w->exStyle & WS_EX_TOPMOST))
                        while (it != z->end()) {
                            auto o = Find(*it);
                            if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
                            ++it;
                        }
                    z->insert(it, hwnd);
                } else {
                    // The window goes directly behind the one named. If that one is not in the
                    // same list, it goes to the back.
                    auto it = std::find(z->begin(), z->end(), insertAfter);
                    z->insert(it == z->end() ? z->end() : it + 1, hwnd);
                }
            }
        }
        // A move without a change of size keeps the surface. Children are left out here.
        if (!child && sized) ReleaseSurface(*w);
    }
    bool repaint = !(flags & SWP_NOREDRAW);
    if (child) {
        HWND parent = GetAncestor(hwnd, GA_PARENT);
        // A visible child that moves, changes size or hides uncovers part of its parent, so the
        // old area is repainted there. The old rect is already in the parent's client coordinates.
        // The child itself is repainted at its new place in the next step.
        if (wasVisible && (moved || sized || !nowVisible) && repaint) InvalidateInternal(parent, &oldRect, true, true, false);
        if (nowVisible && (moved || sized || !wasVisible) && repaint) InvalidateInternal(hwnd, nullptr, true, true, true);
    } else {
        // Moving alone does not repaint a top-level window; the presenter is just told its new
        // position.
        if (nowVisible && (sized || !wasVisible)) InvalidateInternal(hwnd, nullptr, true, true, true);
        if (moved || sized) {
            RECT r;
            GetWindowRect(hwnd, &r);
            CurrentPresenter().WindowMoved(hwnd, r);
        }
        if (nowVisible != wasVisible) {
            CurrentPresenter().WindowShown(hwnd, nowVisible);
            station::Publish();
        }
    }
    if (moved || sized || nowVisible != wasVisible) NotifyPlacement(hwnd);
    if (child && (moved || sized || nowVisible != wasVisible)) CurrentPresenter().ControlsChanged(GetAncestor(hwnd, GA_ROOT));
    // Sent after the new state is stored and the presenter knows it, so handlers can query the
    // final geometry. Default processing turns it into WM_MOVE and WM_SIZE.
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // Activation comes last, once the window is in place and visible. Children and calls with
    // SWP_NOACTIVATE are left out.
    if (!child && nowVisible && !(flags & SWP_NOACTIVATE)) SetActiveWindow(hwnd);
    if (!child && !(flags & SWP_NOZORDER)) CurrentPresenter().WindowRaised(hwnd, false);
    return TRUE;
}

// Takes the frontmost visible direct child that contains the point, which must be in the parent's
// client coordinates like the child rects. Disabled children count too. If no child matches, the
// parent itself is the answer; an unknown parent gives nullptr.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
    Lock lock(S().lock);
    auto w = Find(parent);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const RECT& r = cw->rect;
        if (clientPoint.x >= r.left && clientPoint.x < r.right && clientPoint.y >= r.top && clientPoint.y < r.bottom)
            return c;
    }
    return parent;
}

HWND WindowFromPoint(POINT screen) {
    Lock lock(S().lock);
    for (HWND t : S().topLevels) {
        auto w = Find(t);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT r = ScreenRect(*w);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        HWND h = t;
        // Descends one level per round, converting the screen point to client coordinates each
        // time. It stops when the point lies on the frame of h, or when ChildWindowFromPoint
        // answers h itself because no child is there.
        for (;;) {
            auto hw = Find(h);
            POINT o = ClientOriginScreen(*hw);
            SIZE cs = ClientSize(*hw);
            POINT c{screen.x - o.x, screen.y - o.y};
            if (c.x < 0 || c.y < 0 || c.x >= cs.cx || c.y >= cs.cy) break;
            HWND k = ChildWindowFromPoint(h, c);
            if (k == h || k == nullptr) break;
            h = k;
        }
        return h;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// System menu

namespace {
// The menu belongs to the map, so the pointer is good just while the caller holds the state lock.
// The callers below take it first.
Menu* MenuOf(HMENU m) {
    auto it = S().menus.find(reinterpret_cast<uintptr_t>(m));
    return it == S().menus.end() ? nullptr : it->second.get();
}
}  // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    // Reverting drops the window's own menu with the changes made to it, and the next call without
    // revert builds a fresh one. The old handle is no longer found in the table after that.
    if (revert) {
        if (w->sysMenu) S().menus.erase(reinterpret_cast<uintptr_t>(w->sysMenu));
        w->sysMenu = nullptr;
        return nullptr;
    }
    // Built at the first request and kept, so repeated calls give the same handle and see earlier
    // changes.
    if (!w->sysMenu) {
        auto m = std::make_unique<Menu>();
        m->items = {{SC_RESTORE, 0, u"&Restore"}, {SC_MOVE, 0, u"&Move"},      {SC_SIZE, 0, u"&Size"},
                    {SC_MINIMIZE, 0, u"Mi&nimize"}, {SC_MAXIMIZE, 0, u"Ma&ximize"}, {0, MF_SEPARATOR, u""},
                    {SC_CLOSE, 0, u"&Close\tAlt+F4"}};
        // Menu handles live in their own number space, apart from window handles.
        uint64_t key = (uint64_t{0xAB} << 48) | S().nextMenu++;
        S().menus[key] = std::move(m);
        w->sysMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(key));
    }
    return w->sysMenu;
}

namespace {
BOOL RemoveItem(HMENU menu, UINT item, UINT flags) {
    Lock lock(S().lock);
    Menu* m = MenuOf(menu);
    if (!m) return FALSE;
    // Without MF_BYPOSITION the item is a command id. In a fresh menu SC_CLOSE stands at position
    // 6, behind the separator at 5. Removing it makes CloseAllowed refuse to close the window.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return FALSE;
        m->items.erase(m->items.begin() + item);
        return TRUE;
    }
    for (auto it = m->items.begin(); it != m->items.end(); ++it)
        if (it->id == item && !(it->flags & MF_SEPARATOR)) {
            m->items.erase(it);
            return TRUE;
        }
    return FALSE;
}
}  // namespace

// Both calls do the same, since the items here hold no submenu that one would keep and the other
// destroy.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return RemoveItem(menu, item, flags); }
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return RemoveItem(menu, item, flags); }

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Lock lock(S().lock);
    Menu* m = MenuOf(menu);
    // -1 means that the menu or item was not found, which keeps it apart from 0, the answer for an
    // item that was enabled before.
    if (!m) return -1;
    for (size_t i = 0; i < m->items.size(); ++i) {
        bool match = (flags & MF_BYPOSITION) ? i == item : m->items[i].id == item;
        if (!match) continue;
        UINT old = m->items[i].flags & (MF_GRAYED | MF_DISABLED);
        // Just the greyed and disabled bits are replaced. MF_ENABLED is 0 and so clears both.
        // Greying a fresh SC_CLOSE returns 0 and blocks closing; enabling it again returns
        // MF_GRAYED.
        m->items[i].flags = (m->items[i].flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
        return static_cast<BOOL>(old);
    }
    return -1;
}

int GetMenuItemCount(HMENU menu) {
    Lock lock(S().lock);
    Menu* m = MenuOf(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Lock lock(S().lock);
    Menu* m = MenuOf(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    return m->items[static_cast<size_t>(position)].id;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!Find(hwnd)) return FALSE;
    InvalidateInternal(hwnd, nullptr, false, false, true);
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Activation

HWND SetActiveWindow(HWND hwnd) {
    // Null is allowed and leaves no window active. A child is refused with nullptr, so callers
    // climb to the top-level window first, as SetFocus and SetForegroundWindow do.
    if (hwnd && OtherThread(hwnd))
        return reinterpret_cast<HWND>(RunOnWindowThread(hwnd, [=] { return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd)); }));
    HWND old;
    {
        Lock lock(S().lock);
        if (hwnd) {
            auto w = Find(hwnd);
            if (!w || w->parent) return nullptr;
        }
        old = S().active;
        if (old == hwnd) return old;
        // Stored before any message is sent, so handlers see the new state and a nested call for
        // the same window returns at once.
        S().active = hwnd;
        if (hwnd) {
            // The root owner remembers its last active popup.
            auto w = Find(hwnd);
            HWND root = hwnd;
            // If A owns B and B owns C, activating C stores C in A, the window at the end of the
            // owner chain. A window without an owner stores itself. GetLastActivePopup reads this.
            for (auto t = w; t && t->owner; t = Find(t->owner)) root = t->owner;
            if (auto r = Find(root)) r->lastActivePopup = hwnd;
            auto& z = S().topLevels;
            // A normal window moves to the front of the normal ones, behind the topmost group. A
            // topmost window keeps its place.
            if (!(w->exStyle & WS_EX_TOPMOST)) {
                RemoveFromZOrder(z, hwnd);
                auto it = z.begin();
                while (it != z.end()) {
                    auto o = Find(*it);
                    if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
                    ++it;
                }
                z.insert(it, hwnd);
            }
        }
    }
    // The old window is deactivated before the new one hears of its activation, and each gets
    // WM_NCACTIVATE before WM_ACTIVATE. The frames of both are invalidated, as a title bar can
    // look different when active.
    if (old && Find(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(hwnd));
        InvalidateInternal(old, nullptr, false, false, true);
    }
    if (hwnd) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(1, 0), reinterpret_cast<LPARAM>(old));
        InvalidateInternal(hwnd, nullptr, false, false, true);
        CurrentPresenter().WindowRaised(hwnd, true);
    }
    return old;
}

HWND GetActiveWindow() {
    Lock lock(S().lock);
    return S().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsLocal(hwnd)) return station::RemoteForeground(hwnd) ? TRUE : FALSE;
    if (!Find(hwnd)) return FALSE;
    HWND top = TopLevelOf(hwnd);
    SetActiveWindow(top);
    return TRUE;
}

// Answers from this process alone: if none of its windows is active, the result is null.
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND GetLastActivePopup(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    HWND p = w->lastActivePopup;
    auto pw = Find(p);
    // The remembered popup may since have been destroyed, hidden or disabled. Then the window
    // itself is the answer, so the result can take input if the window can.
    if (!pw || !(pw->style & WS_VISIBLE) || (pw->style & WS_DISABLED)) return hwnd;
    return p;
}

BOOL BringWindowToTop(HWND hwnd) {
    if (!IsLocal(hwnd)) return station::RemoteForeground(hwnd) ? TRUE : FALSE;
    // SWP_NOACTIVATE is not given, so a visible top-level window is activated as well as raised.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL FlashWindow(HWND hwnd, BOOL) { return Find(hwnd) ? TRUE : FALSE; }

// ---------------------------------------------------------------------------------------
// Enumeration

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback) return FALSE;
    std::vector<HWND> local;
    {
        Lock lock(S().lock);
        // The callback runs on a copy and without the lock, so it may create or destroy windows.
        // Those destroyed meanwhile are skipped, new ones are not visited. The windows of other
        // processes follow, and a zero from the callback ends the whole run.
        local = S().topLevels;
    }
    for (HWND h : local) {
        if (!Find(h)) continue;
        if (!callback(h, param)) return FALSE;
    }
    for (HWND h : station::RemoteTopLevels())
        if (!callback(h, param)) return FALSE;
    return TRUE;
}

namespace {
// Visits a window before its own children: with A holding A1 and A2 next to B, the order is A, A1,
// A2, B. False means the callback asked to stop and is passed up through the levels. A window that
// is gone has nothing to visit and counts as finished.
bool EnumChildren(HWND parent, WNDENUMPROC callback, LPARAM param) {
    std::vector<HWND> kids;
    {
        Lock lock(S().lock);
        auto w = Find(parent);
        if (!w) return true;
        kids = w->children;
    }
    for (HWND k : kids) {
        if (!Find(k)) continue;
        if (!callback(k, param)) return false;
        if (!EnumChildren(k, callback, param)) return false;
    }
    return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
    if (!callback) return FALSE;
    return EnumChildren(parent, callback, param) ? TRUE : FALSE;
}

// Searches this process's top-level windows from front to back, so the frontmost match wins. A
// null argument matches any window. The class may be an atom and ignores case, while the title
// must match exactly.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    Lock lock(S().lock);
    for (HWND h : S().topLevels) {
        auto w = Find(h);
        if (!w) continue;
        if (className && !NameMatches(*w->cls, className)) continue;
        if (windowName && w->text != std::u16string_view(windowName)) continue;
        return h;
    }
    return nullptr;
}

BOOL MessageBeep(UINT) { return TRUE; }

}  // namespace inkpopup::win
