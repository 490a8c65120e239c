#include "platform/ui_gtk/window_identity.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace inkpopup::platform::ui_gtk {

namespace {

// The icon drawn by the window system itself on one background colour, as 0x00RRGGBB
// pixels, top row first.
std::vector<uint32_t> DrawnIcon(win::HICON icon, int width, int height, win::COLORREF background) {
    std::vector<uint32_t> out;
    win::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = win::BI_RGB;
    void* bits = nullptr;
    win::HBITMAP bitmap = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (bitmap && dc && bits) {
        win::HGDIOBJ old = win::SelectObject(dc, bitmap);
        win::HBRUSH brush = win::CreateSolidBrush(background);
        win::RECT all{0, 0, width, height};
        win::FillRect(dc, &all, brush);
        win::DeleteObject(brush);
        win::DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, win::DI_NORMAL);
        win::SelectObject(dc, old);
        const auto* p = static_cast<const uint32_t*>(bits);
        out.assign(p, p + static_cast<size_t>(width) * height);
    }
    if (dc) win::DeleteDC(dc);
    if (bitmap) win::DeleteObject(bitmap);
    return out;
}

uint8_t Channel(uint32_t pixel, int shift) { return static_cast<uint8_t>((pixel >> shift) & 0xFF); }

#ifdef GDK_WINDOWING_X11
// One window property of 32-bit items (atoms or window ids).
std::vector<unsigned long> Property(Display* display, Window window, const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}
#endif

// On Wayland a window's application is its toplevel's app id, which GTK sets from the
// program name (the host's) whenever the window is mapped, since each map makes a new
// toplevel: ours follows every map. The desktop takes the icon of the desktop entry of
// that app id (Wayland has no icon per window). Whether the popup may take the focus
// is the compositor's to decide (no client sees another's full-screen window): the popup
// asks to be activated, and the compositor either gives it the focus (the user has just
// acted in the host) or marks it as wanting attention, as the urgency hint does on X11.
void OnMapped(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_WAYLAND
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_WAYLAND_WINDOW(gdk)) return;
    gdk_wayland_window_set_application_id(gdk, kWindowInstanceName);
    gtk_window_present(GTK_WINDOW(widget));
#else
    (void)widget;
#endif
}

}  // namespace

void SetWindowIdentity(GtkWindow* window, bool dialog) {
    if (!window) return;
    gtk_window_set_role(window, "popup");
    if (dialog) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect_after(window, "map", G_CALLBACK(OnMapped), nullptr);
    gtk_widget_realize(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
        // GTK names windows after the host program; the popup is an application of its own.
        XClassHint hint;
        hint.res_name = const_cast<char*>(kWindowInstanceName);
        hint.res_class = const_cast<char*>(kWindowClassName);
        XSetClassHint(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &hint);
    }
#endif
}

GdkPixbuf* PixbufFromIcon(win::HICON icon) {
    const win::SIZE size = win::GetIconSize(icon);
    if (size.cx <= 0 || size.cy <= 0) return nullptr;
    // Drawn over white and over black, the icon tells its own transparency: a pixel that
    // comes out the same on both is opaque, one that takes the background is transparent.
    const std::vector<uint32_t> onWhite = DrawnIcon(icon, size.cx, size.cy, win::RGB(255, 255, 255));
    const std::vector<uint32_t> onBlack = DrawnIcon(icon, size.cx, size.cy, win::RGB(0, 0, 0));
    if (onWhite.empty() || onBlack.size() != onWhite.size()) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size.cx, size.cy);
    if (!pixbuf) return nullptr;
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            const uint32_t w = onWhite[static_cast<size_t>(y) * size.cx + x];
            const uint32_t b = onBlack[static_cast<size_t>(y) * size.cx + x];
            int coverage = 0;
            for (int shift : {16, 8, 0}) coverage += 255 - (Channel(w, shift) - Channel(b, shift));
            const int alpha = std::clamp(coverage / 3, 0, 255);
            guchar* px = rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            int i = 0;
            for (int shift : {16, 8, 0})  // over black the colour is premultiplied by alpha
                px[i++] = static_cast<guchar>(alpha ? std::min(255, Channel(b, shift) * 255 / alpha) : 0);
            px[3] = static_cast<guchar>(alpha);
        }
    }
    return pixbuf;
}

void ApplyWindowIcon(GtkWindow* window, win::HWND hwnd) {
    if (!window) return;
    GList* icons = nullptr;
    for (win::WPARAM which : {win::ICON_BIG, win::ICON_SMALL}) {
        auto icon = reinterpret_cast<win::HICON>(win::SendMessageW(hwnd, win::WM_GETICON, which, 0));
        if (GdkPixbuf* pixbuf = icon ? PixbufFromIcon(icon) : nullptr) icons = g_list_append(icons, pixbuf);
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}

bool FullScreenWindowHasFocus(const std::set<GtkWidget*>& ours) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay)) return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const std::vector<unsigned long> active =
        Property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active[0] == None) return false;
    for (GtkWidget* widget : ours) {
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (gdk && GDK_IS_X11_WINDOW(gdk) && GDK_WINDOW_XID(gdk) == active[0]) return false;
    }
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    gdk_x11_display_error_trap_push(gdkDisplay);  // the window may be gone by now
    const std::vector<unsigned long> state = Property(display, active[0], "_NET_WM_STATE", XA_ATOM);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return std::find(state.begin(), state.end(), fullScreen) != state.end();
#else
    (void)ours;
    return false;
#endif
}

GtkWindow* HostWindow(const std::set<GtkWidget*>& ours) {
    GtkWindow* active = nullptr;
    GtkWindow* onlyVisible = nullptr;
    int visible = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        if (ours.count(GTK_WIDGET(window)) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
            !gtk_widget_get_visible(GTK_WIDGET(window)))
            continue;
        ++visible;
        onlyVisible = window;
        if (gtk_window_is_active(window)) active = window;
    }
    g_list_free(all);
    if (active) return active;
    return visible == 1 ? onlyVisible : nullptr;
}

}  // namespace inkpopup::platform::ui_gtk
