// Popup windows on an X display as the desktop sees them: the application they belong
// to, their kind, title and icon, the window they stay over, and the focus rule over a
// full-screen window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/ui/presenter.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "platform/ui_gtk/window_identity.h"
#include "tests/platform_ui_gtk/popup_windows_fixture.h"

#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace inkpopup::platform::ui_gtk {
namespace {

using namespace win;

// The inherited InstallPresenter sets up the display and the window class, so it has to succeed
// before a test makes a popup. Nothing is cleaned up here: the inherited TearDown destroys the
// popups first, then the host window, and uninstalls the presenter last.
class WindowIdentityTest : public PopupWindowsTest {
protected:
    void SetUp() override {
        if (!InstallPresenter()) GTEST_SKIP() << "no X display could be opened";
    }
    static Display* X() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
    // A GTK widget has no GdkWindow until it is realized, so a window must have been shown before
    // its X id is asked for.
    static ::Window Xid(GtkWidget* w) { return GDK_WINDOW_XID(gtk_widget_get_window(w)); }
};

TEST_F(WindowIdentityTest, APopupIsADialogOfItsOwnApplicationWithTheCaptionAsTitle) {
    HWND popup = Popup(u"Vornak PX-100 : Low Ink Reminder");
    ShowWindow(popup, SW_SHOW);
    GtkWidget* window = GtkWindowOf(popup);
    ASSERT_NE(window, nullptr);
    // Xlib allocates both strings of the hint, and the caller frees them. A status of 0 means that
    // nothing was filled in, which is why the test stops there before reading them.
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(X(), Xid(window), &hint), 0);
    EXPECT_STREQ(hint.res_name, "inkpopup");
    EXPECT_STREQ(hint.res_class, "Inkpopup");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(window)), GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Vornak PX-100 : Low Ink Reminder");
    // The title must also follow a change made while the window is already on the screen.
    SetWindowTextW(popup, u"Vornak PX-100 : Purchase");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Vornak PX-100 : Purchase");
}

// A 32 x 32 icon: the left half transparent through its mask, the right half red.
HICON HalfRedIcon() {
    const int size = 32;
    HDC screen = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    // A negative height makes the bitmap top-down, so row y starts at pixel y * size.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    // Pixels are 0x00RRGGBB with the top byte left at 0, so the transparency has to come from the
    // mask alone.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) px[y * size + x] = x < size / 2 ? 0x000000 : 0xFF0000;
    // One bit per pixel: 32 / 8 = 4 bytes a row, 128 in all. Bytes 0 and 1 of a row cover columns
    // 0 to 15; bytes 2 and 3 stay 0, which keeps the red half opaque.
    std::vector<uint8_t> maskBits(static_cast<size_t>(size / 8) * size);
    for (int y = 0; y < size; ++y) {
        maskBits[static_cast<size_t>(y) * 4 + 0] = 0xFF;  // mask 1: the screen shows through
        maskBits[static_cast<size_t>(y) * 4 + 1] = 0xFF;
    }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO ii;
    ii.hbmColor = colour;
    ii.hbmMask = mask;
    HICON icon = CreateIconIndirect(&ii);
    // The icon has to keep its own copies of the bitmaps, as both go away here. The caller owns
    // the icon and destroys it.
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteDC(screen);
    return icon;
}

TEST_F(WindowIdentityTest, TheIconTheWindowIsGivenIsItsWindowIconWithItsTransparency) {
    HWND popup = Popup(u"Icon");
    GtkWidget* window = GtkWindowOf(popup);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
    HICON icon = HalfRedIcon();
    ASSERT_NE(icon, nullptr);
    // WM_SETICON answers with the icon it replaces, which is none for a new window.
    EXPECT_EQ(SendMessageW(popup, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(popup, WM_GETICON, ICON_BIG, 0)), icon);
    GdkPixbuf* shown = gtk_window_get_icon(GTK_WINDOW(window));
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(shown), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(shown));
    const guchar* p = gdk_pixbuf_get_pixels(shown);
    const int stride = gdk_pixbuf_get_rowstride(shown);
    // Four bytes a pixel in the order R, G, B, A, and rows a stride apart because they may be
    // padded. Row 10 is sampled at column 4, in the transparent half, and at column 24, in the red
    // half.
    const guchar* left = p + 10 * stride + 4 * 4;
    const guchar* right = p + 10 * stride + 24 * 4;
    EXPECT_EQ(left[3], 0);
    EXPECT_EQ(right[3], 255);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(right[1], 0);
    EXPECT_EQ(right[2], 0);
    // Taking the icon away leaves the window without one.
    SendMessageW(popup, WM_SETICON, ICON_BIG, 0);
    EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
    DestroyIcon(icon);
}

TEST_F(WindowIdentityTest, APopupStaysOverItsOwnerOrElseOverTheHostsWindow) {
    HWND owner = Popup(u"Owner");
    ShowWindow(owner, SW_SHOW);
    HWND owned = Popup(u"Owned", owner);
    ShowWindow(owned, SW_SHOW);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(GtkWindowOf(owned))), GTK_WINDOW(GtkWindowOf(owner)));

    // The host window appears only now, so the owned popup above was judged without it. The next
    // popup has no owner and must fall back to the host.
    GtkWidget* host = HostWindowShown();
    HWND popup = Popup(u"Reminder");
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(GtkWindowOf(popup))), GTK_WINDOW(host));
}

TEST_F(WindowIdentityTest, OverAFullScreenWindowThePopupAsksForAttentionInsteadOfTakingTheFocus) {
    GtkWidget* other = HostWindowShown();  // stands for any application's window
    Display* x = X();
    const ::Window root = DefaultRootWindow(x);
    const Atom activeAtom = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    const Atom stateAtom = XInternAtom(x, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
    ::Window active = Xid(other);
    // The test sets the root window's property itself, as a window manager would. Xlib takes
    // format 32 data as an array of longs, the size of a Window or an Atom, so their addresses can
    // be passed directly.
    XChangeProperty(x, root, activeAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&active), 1);

    struct Case {
        const char* what;
        bool fullScreen;
    } cases[] = {{"an ordinary window has the focus", false}, {"a full-screen window has the focus", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fullScreen)
            XChangeProperty(x, Xid(other), stateAtom, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&fullScreen), 1);
        else
            XDeleteProperty(x, Xid(other), stateAtom);
        // The server must have handled the property change before the popup is shown, or the popup
        // could be judged by the state of the previous case.
        XSync(x, False);
        // A new popup for each case keeps the hints set in one case out of the next.
        HWND popup = Popup(u"Reminder");
        ShowWindow(popup, SW_SHOW);
        SetForegroundWindow(popup);
        GtkWindow* window = GTK_WINDOW(GtkWindowOf(popup));
        // The two hints are opposites: over an ordinary window urgency is off and focus on map is
        // on, over a full-screen one the reverse.
        EXPECT_EQ(gtk_window_get_urgency_hint(window) != FALSE, c.fullScreen);
        EXPECT_EQ(gtk_window_get_focus_on_map(window) != FALSE, !c.fullScreen);
    }
    // The root window outlives the test, so the property must not go on naming a window that
    // TearDown destroys.
    XDeleteProperty(x, root, activeAtom);
    XSync(x, False);
}

}  // namespace
}  // namespace inkpopup::platform::ui_gtk
