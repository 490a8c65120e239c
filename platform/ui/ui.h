// The window system: windows and classes, per-thread message queues, timers, painting,
// dialogs from templates, the standard Button and Static controls, and the cross-process
// window station. The calls are shaped and numbered like their Windows namesakes because
// templates, parameter blocks and messages cross the module's boundary unchanged.
//
// Drawing goes through the GDI (platform/gdi/gdi.h); putting windows on a screen goes
// through a presenter (platform/ui/presenter.h). Without one, windows are headless: they
// render into surfaces that can be saved as PNG, and input can be injected.
//
// Threads: every thread that creates windows owns them and has its own message queue.
// Any thread may call any function here; messages to a window of another thread are
// queued to that thread (SendMessageW waits for the answer and meanwhile serves messages
// sent to the waiting thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::win {

// ---------------------------------------------------------------------------------------
// Basic aliases (the ones wintypes.h leaves to the services)
// ---------------------------------------------------------------------------------------
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using LPCSTR = const char*;
using LPSTR = char*;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using HANDLE = void*;
using LPVOID = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using PROPENUMPROCEXW = BOOL (*)(HWND, LPWSTR name, HANDLE data, ULONG_PTR param);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);

// Resource numbers in the MAKEINTRESOURCE convention.
inline LPCWSTR MAKEINTRESOURCEW(uint16_t id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline LPCSTR MAKEINTRESOURCEA(uint16_t id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }

// ---------------------------------------------------------------------------------------
// Window handles
// ---------------------------------------------------------------------------------------
// A window handle is (process id << 32) | serial, with a serial unique within its process
// and never reused while the process runs; so a handle names one window on the whole
// machine and tells which process owns it.
inline HWND MakeWindowHandle(uint32_t pid, uint32_t serial) {
    return reinterpret_cast<HWND>((static_cast<uintptr_t>(pid) << 32) | serial);
}
inline uint32_t WindowHandleProcess(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> 32); }
inline uint32_t WindowHandleSerial(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFFu); }

inline HWND HWND_TOP = reinterpret_cast<HWND>(0);
inline HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
inline HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);
inline HWND HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

// ---------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
constexpr WPARAM ICON_SMALL2 = 2;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_ENTERIDLE = 0x0121;
// Keyboard cues: whether focus rectangles and mnemonic underlines show (UI state).
constexpr UINT WM_CHANGEUISTATE = 0x0127;
constexpr UINT WM_UPDATEUISTATE = 0x0128;
constexpr UINT WM_QUERYUISTATE = 0x0129;
constexpr WORD UIS_SET = 1;
constexpr WORD UIS_CLEAR = 2;
constexpr WORD UIS_INITIALIZE = 3;
constexpr WORD UISF_HIDEFOCUS = 0x1;
constexpr WORD UISF_HIDEACCEL = 0x2;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_PRINT = 0x0317;
constexpr UINT WM_PRINTCLIENT = 0x0318;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Dialog manager messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// Button messages, states and notifications.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_GETIMAGE = 0x00F6;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr UINT BST_UNCHECKED = 0x0000;
constexpr UINT BST_CHECKED = 0x0001;
constexpr UINT BST_INDETERMINATE = 0x0002;
constexpr UINT BST_PUSHED = 0x0004;
constexpr UINT BST_FOCUS = 0x0008;
constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

// Static messages and notifications.
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WORD STN_CLICKED = 0;
constexpr WORD STN_DBLCLK = 1;
constexpr WORD STN_ENABLE = 2;
constexpr WORD STN_DISABLE = 3;
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;

// ---------------------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_RIGHT = 0x00001000;
constexpr DWORD WS_EX_RTLREADING = 0x00002000;
constexpr DWORD WS_EX_LEFTSCROLLBAR = 0x00004000;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYOUTRTL = 0x00400000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD BS_LEFTTEXT = 0x20;
constexpr DWORD BS_ICON = 0x40;
constexpr DWORD BS_BITMAP = 0x80;
constexpr DWORD BS_LEFT = 0x100;
constexpr DWORD BS_RIGHT = 0x200;
constexpr DWORD BS_CENTER = 0x300;
constexpr DWORD BS_TOP = 0x400;
constexpr DWORD BS_BOTTOM = 0x800;
constexpr DWORD BS_VCENTER = 0xC00;
constexpr DWORD BS_PUSHLIKE = 0x1000;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD BS_NOTIFY = 0x4000;
constexpr DWORD BS_FLAT = 0x8000;

constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_BLACKRECT = 0x4;
constexpr DWORD SS_GRAYRECT = 0x5;
constexpr DWORD SS_WHITERECT = 0x6;
constexpr DWORD SS_BLACKFRAME = 0x7;
constexpr DWORD SS_GRAYFRAME = 0x8;
constexpr DWORD SS_WHITEFRAME = 0x9;
constexpr DWORD SS_SIMPLE = 0xB;
constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
constexpr DWORD SS_OWNERDRAW = 0xD;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_ETCHEDHORZ = 0x10;
constexpr DWORD SS_ETCHEDVERT = 0x11;
constexpr DWORD SS_ETCHEDFRAME = 0x12;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD SS_NOTIFY = 0x100;
constexpr DWORD SS_CENTERIMAGE = 0x200;
constexpr DWORD SS_RIGHTJUST = 0x400;
constexpr DWORD SS_SUNKEN = 0x1000;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;

constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_3DLOOK = 0x04;
constexpr DWORD DS_FIXEDSYS = 0x08;
constexpr DWORD DS_NOFAILCREATE = 0x10;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// ---------------------------------------------------------------------------------------
// Window and class records
// ---------------------------------------------------------------------------------------
struct WNDCLASSEXW {
    UINT cbSize = sizeof(WNDCLASSEXW);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;  // a brush, or a system colour index + 1
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};
struct WNDCLASSW {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
};
struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};
// What an 8-bit window procedure receives with WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTA {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;  // TRUE when the background still needs erasing
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
};

constexpr UINT ODT_MENU = 1;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 0x1;
constexpr UINT ODA_SELECT = 0x2;
constexpr UINT ODA_FOCUS = 0x4;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_NOACCEL = 0x0100;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    ULONG_PTR itemData = 0;
};

// WM_STYLECHANGING / WM_STYLECHANGED (wParam: GWL_STYLE or GWL_EXSTYLE).
struct STYLESTRUCT {
    DWORD styleOld = 0;
    DWORD styleNew = 0;
};

// WM_NOTIFY header.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// ---------------------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------------------
// Classes are registered per module instance: the same name may be registered by two
// instances; lookups prefer the caller's instance, then any instance. Predefined classes
// ("Button", "Static") are always present. Names compare case-insensitively.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassA(const WNDCLASSA* wc);
// Refused (FALSE) while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount);

// Predefined class atoms as dialog templates write them.
constexpr ATOM kButtonClassAtom = 0x0080;
constexpr ATOM kEditClassAtom = 0x0081;
constexpr ATOM kStaticClassAtom = 0x0082;
constexpr ATOM kListBoxClassAtom = 0x0083;
constexpr ATOM kScrollBarClassAtom = 0x0084;
constexpr ATOM kComboBoxClassAtom = 0x0085;

// Cursors and icons are identified, not drawn, headless; LoadCursorW(nullptr, IDC_ARROW)
// answers the shared arrow.
inline LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR IDC_HAND = MAKEINTRESOURCEW(32649);
inline LPCWSTR IDI_APPLICATION = MAKEINTRESOURCEW(32512);
inline LPCWSTR IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline LPCWSTR IDC_HELP = MAKEINTRESOURCEW(32651);
// The standard cursors (instance null, 32512 to 32651); null for anything else.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// The IDC_ number of a standard cursor, 0 for others (presenters map it to their shapes).
UINT StandardCursorId(HCURSOR cursor);
// The shape shown over the pointer; the presenter is told when it changes. The input path
// sends WM_SETCURSOR on every mouse event; DefWindowProc asks the parent, then uses the
// class cursor over the client area.
HCURSOR SetCursor(HCURSOR cursor);
// A numbered RT_GROUP_ICON of the module (through the resource lookup), the image that best
// fits SM_CXICON; null when missing. The caller destroys it with DestroyIcon.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// ---------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Sends WM_NCCREATE, WM_CREATE (answer -1 fails the creation, which then
// sends WM_DESTROY and WM_NCDESTROY), WM_SIZE and WM_MOVE; WS_VISIBLE shows the window
// afterwards. A child needs a parent; hMenu is a child's id.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
// WM_DESTROY parent first, then children; WM_NCDESTROY children first, the window last.
// Owned windows are destroyed before their owner. Only the owning thread may destroy.
BOOL DestroyWindow(HWND hwnd);
// TRUE for a live window of this process, or of another live process that publishes it.
BOOL IsWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// The default behaviour of every message (painting the frame, erasing with the class
// brush, WM_CLOSE destroys, text, hit testing, WM_CTLCOLOR* colours and so on).
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = -21;
// Offsets of a dialog's own extra memory.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
constexpr int DLGWINDOWEXTRA = 30;

// Non-negative indexes address the window's extra bytes (cbWndExtra): the 8 bytes (Ptr) or
// 4 bytes (Long) at that offset; out of range answers 0 and changes nothing.
// SetWindowLongPtr(GWL_STYLE / GWL_EXSTYLE) sends WM_STYLECHANGING and WM_STYLECHANGED.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG GetWindowLongA(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
WORD GetWindowWord(HWND hwnd, int index);

// Properties: named values on a window. Top-level windows' properties are visible to
// other processes through the window station.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND hwnd, LPCSTR name);
HANDLE RemovePropA(HWND hwnd, LPCSTR name);
// Calls back once per property (newest first, as Windows does) until the callback answers
// FALSE; answers the last callback's answer, or -1 when the window has no properties.
int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW callback, LPARAM param);

// Relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GW_ENABLEDPOPUP = 6;
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
// The parent of a child, the owner of an owned top-level window, else null.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);  // first child in Z order (top-level window when null)
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetDesktopWindow();

// Text.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
// Convenience for module code: the whole text.
std::u16string GetWindowTextString(HWND hwnd);

// State.
// EnableWindow sends WM_ENABLE; disabling the focus window or one containing it removes
// the focus. Answers whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
// Visible when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// Focus and capture (one keyboard focus and one capture for the whole desktop).
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* pt);
// State of a key as last delivered through the input path (bit 15 set while down).
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);

// Geometry. Window rectangles are in screen coordinates; client rectangles start at (0,0).
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
// Converts points from one window's client coordinates to another's (null: the screen).
// Answers the horizontal offset in the low word and the vertical in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// Window rectangle needed for a client rectangle with these styles (no menu bars here).
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// Positions are in the parent's client coordinates for children, screen for top-level.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
// Sends WM_WINDOWPOSCHANGING with a WINDOWPOS the window may change (position, size,
// flags, including turning a show into a hide), then applies it and sends
// WM_WINDOWPOSCHANGED, WM_MOVE and WM_SIZE as they apply.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HWND WindowFromPoint(POINT screenPoint);
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);

// System menu: the items a dialog can remove. The menu is created on first request.
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_SEPARATOR = 0x0800;
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
BOOL DrawMenuBar(HWND hwnd);

// Activation. Foreground and active are the same window here (one desktop).
// SetForegroundWindow and BringWindowToTop work for other processes' windows too
// (through the window station).
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
// The owned window that was active last among the windows owned by this one (itself if none).
HWND GetLastActivePopup(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
BOOL FlashWindow(HWND hwnd, BOOL invert);

// Enumerates top-level windows: this process's in Z order, then other live processes'.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// Windows on their way (no Windows call of its own). A process that has decided to make
// a window other callers will look for by a property name announces the name before the
// window exists and withdraws it once the window carries the property (or the attempt
// has ended); a caller that finds an announced name but no window yet can wait for it
// instead of missing it. Announcements of a process go with it, however it ends. Each
// announcement counts: a name announced twice stays announced until withdrawn twice.
void AnnounceWindowProperty(std::u16string_view name);
void WithdrawWindowProperty(std::u16string_view name);
// Whether this process or another live one has announced a name `match` accepts.
bool IsWindowPropertyAnnounced(const std::function<bool(std::u16string_view name)>& match);
// Watches the window station: Wait blocks until some process's published windows,
// properties or announcements change (this process's included) or the time passes,
// serving messages sent to this thread meanwhile. Changes since the watch was made
// count, so check, then wait, then check again loses nothing.
class WindowStationWatch {
public:
    WindowStationWatch();
    ~WindowStationWatch();
    WindowStationWatch(const WindowStationWatch&) = delete;
    WindowStationWatch& operator=(const WindowStationWatch&) = delete;
    void Wait(DWORD timeoutMs);

private:
    int fd_ = -1;
};
// Removes what processes that have ended left in the window station (their publications,
// locks and half-written files). Readers skip such leftovers anyway; this keeps the folder
// from filling up when many popups are killed.
void SweepWindowStation();

// ---------------------------------------------------------------------------------------
// Monitors and metrics
// ---------------------------------------------------------------------------------------
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// One screen of the desktop: its rectangle and its work area (without task bars).
struct MonitorLayout {
    RECT monitor;
    RECT work;
};
// The monitors, primary first. Default: one 1920x1080 screen with a 40-pixel task bar at
// the bottom. The machine setting "monitors" overrides it:
// "left,top,right,bottom[,workleft,worktop,workright,workbottom];..." per monitor.
// A presenter may set the real screens with SetMonitorLayout.
std::vector<MonitorLayout> Monitors();
void SetMonitorLayout(std::vector<MonitorLayout> monitors);  // empty: back to the default

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_CXFOCUSBORDER = 83;
constexpr int SM_CYFOCUSBORDER = 84;
constexpr int SM_CXPADDEDBORDER = 92;
// Windows 10 defaults at 96 dots per inch; unknown indexes answer 0.
int GetSystemMetrics(int index);

// ---------------------------------------------------------------------------------------
// Messages and queues
// ---------------------------------------------------------------------------------------
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

// Posts to the window's thread (another process's window: through the window station).
// FALSE for a window that no longer exists.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp);
// Same thread: calls the window procedure directly. Another thread of this process: queues
// the message and waits for the answer while serving messages sent to this thread. Another
// process: through the window station, integer parameters only, waiting at most
// kCrossProcessSendTimeoutMs (0 when the peer is gone, hangs or the window no longer
// exists).
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
// As SendMessageW with a time limit; FALSE (and *result 0) when the limit passes or the
// window is gone.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);
constexpr UINT kCrossProcessSendTimeoutMs = 5000;
void PostQuitMessage(int exitCode);
// Blocks until a message arrives (posted, input, WM_QUIT, then WM_PAINT and WM_TIMER when
// nothing else waits); serves sent messages meanwhile. Answers 0 for WM_QUIT, -1 for a bad
// window filter, else nonzero.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Whether a message of that number for that window waits in the calling thread's queue.
// Unlike PeekMessage it serves nothing (no sent message runs), so a handler may ask.
BOOL IsMessagePosted(HWND hwnd, UINT message);
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Adds WM_CHAR after WM_KEYDOWN for keys that produce a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Blocks until a message is available in the calling thread's queue (nothing removed).
BOOL WaitMessage();
BOOL InSendMessage();
DWORD GetMessageTime();
DWORD GetCurrentThreadId();

// Timers: WM_TIMER to the window (or the callback) at every period; a second SetTimer with
// the same window and id replaces the first. Timers live in the creating thread's queue.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC callback);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Hooks: only WH_MSGFILTER, for the calling thread. The hook sees every message the
// dialog loops (modal dialogs) take from the queue, with code MSGF_DIALOGBOX and the MSG
// as lParam; a nonzero answer means the message was handled.
constexpr int WH_MSGFILTER = -1;
constexpr int MSGF_DIALOGBOX = 0;
constexpr int MSGF_MESSAGEBOX = 1;
constexpr int MSGF_MENU = 2;
HHOOK SetWindowsHookExW(int hookType, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
HHOOK SetWindowsHookExA(int hookType, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Runs the thread's message-filter hooks (the dialog loops call this).
BOOL CallMsgFilterW(MSG* msg, int code);

// Waiting for something else while staying responsive: blocks until the file descriptor
// is readable or the time passes, serving messages sent to this thread meanwhile (so a
// worker that sends to this thread cannot deadlock against the wait). INFINITE waits
// without limit. Answers WAIT_OBJECT_0 or WAIT_TIMEOUT (WAIT_FAILED for a bad descriptor).
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// A kernel thread's end: WaitForFdServingMessages(thread->EndFd(), 30000).
DWORD WaitForFdServingMessages(int fd, DWORD timeoutMs);
// Lets `timeoutMs` pass (INFINITE: returns at once) while serving the messages other
// threads send to this one: for a caller with nothing it could wait on but the time.
void PauseServingMessages(DWORD timeoutMs);
// For waits built elsewhere (a kernel WakeSource): the descriptor that becomes readable
// when something arrives for the calling thread, and the call that serves what was sent
// to it (posted messages stay queued for the next GetMessage).
int CurrentThreadWakeFd();
void ServeSentMessages();

// An end-of-work signal a worker thread raises when it finishes (an eventfd, so waits
// block instead of polling). The descriptor only wakes the waiter; the flag beside it
// orders what the worker did before the signal ahead of what the waiter does after it.
class ThreadEndSignal {
public:
    ThreadEndSignal();
    ~ThreadEndSignal();
    ThreadEndSignal(const ThreadEndSignal&) = delete;
    ThreadEndSignal& operator=(const ThreadEndSignal&) = delete;
    void Raise();
    bool IsRaised() const;
    int fd() const { return fd_; }

private:
    int fd_;
    std::atomic<bool> raised_{false};
};
// Waits up to timeoutMs for the worker's signal, serving messages sent to this thread.
// Answers WAIT_OBJECT_0 when the worker has finished, else WAIT_TIMEOUT.
DWORD WaitForThreadServingMessages(const ThreadEndSignal& ended, DWORD timeoutMs);

// ---------------------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------------------
// Update regions are kept as rectangles (the union's bounding box).
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;
// A null rectangle means the whole client area. Children without WS_CLIPCHILDREN on the
// parent are invalidated where they overlap, because the parent paints over them.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT now when the window has something to update.
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_ERASEBKGND when needed (fErase tells whether it was left undone), validates
// and answers a DC clipped to the update rectangle.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// DCs over the window's pixels: the client area, or the whole window with its frame.
// A null window gives a DC over the screen (a memory surface of the primary monitor).
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Paints the window (frame included) and its children into a DC, as WM_PRINT does.
constexpr UINT PW_CLIENTONLY = 0x1;
BOOL PrintWindow(HWND hwnd, HDC dc, UINT flags);

// Hit-test answers.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// ---------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;

constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// The fixed heads of the classic templates (2-byte packing, as in resources).
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    WORD id;
};
#pragma pack(pop)
// Either a DLGTEMPLATE or a DLGTEMPLATEEX (which starts with the words 1, 0xFFFF).
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;

// Modal: disables the owner, runs the dialog loop until EndDialog and answers its result
// (the owner is enabled again first). -1 when the template is bad or creation fails.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                LPARAM initParam);
// By resource number (or name), through the resource lookup below.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
// Modeless: answers the dialog window (null on failure); the caller's loop should pass its
// messages through IsDialogMessageW.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                LPARAM initParam);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
// Size-checked forms for templates read from files: the template must lie within the span.
INT_PTR DialogBoxFromTemplate(HINSTANCE instance, std::span<const uint8_t> tmpl, HWND owner, DLGPROC proc,
                              LPARAM initParam);
HWND CreateDialogFromTemplate(HINSTANCE instance, std::span<const uint8_t> tmpl, HWND owner, DLGPROC proc,
                              LPARAM initParam);
// Ends a modal dialog (the loop returns the result after the current message) or hides
// a modeless one.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The default dialog window procedure (class "#32770"): calls the dialog procedure and
// does the default handling it leaves (WM_CTLCOLOR*, default button, Esc, close).
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
// Handles dialog keys (Tab, Shift+Tab, arrows, Enter, Esc) for messages meant for the
// dialog or its controls; TRUE when the message was consumed (dispatched).
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks the other buttons numbered first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// ---------------------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------------------
constexpr uint16_t RT_CURSOR = 1;
constexpr uint16_t RT_BITMAP = 2;
constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_MENU = 4;
constexpr uint16_t RT_DIALOG = 5;
constexpr uint16_t RT_STRING = 6;
constexpr uint16_t RT_RCDATA = 10;
constexpr uint16_t RT_GROUP_CURSOR = 12;
constexpr uint16_t RT_GROUP_ICON = 14;
constexpr uint16_t RT_HTML = 23;

// The one way the window system reads a module's resources (dialog templates, bitmaps,
// icons): the resource-module reader registers a lookup; without one, nothing is found.
// The answered bytes must stay valid while the module stays loaded.
using ResourceLookup = std::span<const uint8_t> (*)(HINSTANCE instance, uint16_t type, uint16_t id);
void SetResourceLookup(ResourceLookup lookup);
std::span<const uint8_t> FindResourceBytes(HINSTANCE instance, uint16_t type, uint16_t id);
// Bitmaps from a module's RT_BITMAP resources (a packed DIB), as GDI bitmaps.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

// ---------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F4 = 0x73;

// ---------------------------------------------------------------------------------------
// Miscellaneous
// ---------------------------------------------------------------------------------------
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
// No sound headless; answers TRUE.
BOOL MessageBeep(UINT type);

}  // namespace inkpopup::win
