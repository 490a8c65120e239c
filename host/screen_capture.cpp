/*
 * Finds a window by its title, copies its on-screen pixels and writes them as a PNG. Open makes a
 * separate X connection and installs a process-wide error handler; the destructor puts the former
 * handler back. FindWindow yields an id for Capture, whose ScreenImage goes to WritePng. The
 * window can vanish between these calls, so each X query's result is checked and a failure ends in
 * 0 or an empty picture.
 */
#include "host/screen_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace inkpopup::host {

namespace {

// The class holds its connection as void*, which keeps the Xlib headers out of its own header.
Display* X(void* display) { return static_cast<Display*>(display); }

// Errors on our own connection (a window that went away while we looked at it) are
// expected and ignored; the others go to whoever handled errors before us (GTK's
// handler for the module's own connection).
XErrorHandler g_previousHandler = nullptr;
// These two globals describe a single connection, so the code expects one ScreenCapture at a time.
Display* g_ourDisplay = nullptr;
int OnXError(Display* display, XErrorEvent* event) {
    if (display == g_ourDisplay || !g_previousHandler) return 0;
    return g_previousHandler(display, event);
}

// Tries the UTF-8 _NET_WM_NAME first, then the older WM_NAME in whatever type it has. A property
// that is missing, empty or of the wrong type falls through to the next; with neither, the title
// is empty.
std::string WindowTitle(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    for (const auto& [property, type] : {std::pair{netName, utf8}, std::pair{Atom(XA_WM_NAME), Atom(AnyPropertyType)}}) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so at most 4096 bytes of a title are read.
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                               &data) == Success &&
            data) {
            // `count` is a number of bytes only when the format is 8; other formats are treated as
            // no title.
            std::string title(reinterpret_cast<char*>(data), format == 8 ? count : 0);
            XFree(data);
            if (!title.empty()) return title;
        }
    }
    return {};
}

// The channel value of a pixel under one of the visual's colour masks, as 0..255.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest set bit, so the loop below would never find one.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The shifted mask is the channel's largest value, which scales it to 0..255. With mask 0xF800
    // the shift is 11 and `bits` is 31, so a field of 31 gives 255 and one of 16 gives 131. An
    // eight-bit channel comes out unchanged.
    const unsigned long bits = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / bits);
}

}  // namespace

void PrepareScreenThreads() { XInitThreads(); }

std::unique_ptr<ScreenCapture> ScreenCapture::Open(std::string* error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        if (error) *error = "cannot open the X display (DISPLAY is \"" + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") + "\")";
        return nullptr;
    }
    g_ourDisplay = display;
    g_previousHandler = XSetErrorHandler(&OnXError);
    return std::unique_ptr<ScreenCapture>(new ScreenCapture(display));
}

ScreenCapture::~ScreenCapture() {
    XSetErrorHandler(g_previousHandler);
    g_ourDisplay = nullptr;
    XCloseDisplay(X(display_));
}

unsigned long ScreenCapture::FindWindow(const std::string& titlePrefix, std::string* title) {
    Display* display = X(display_);
    // Depth-first search; it is a std::function because the lambda calls itself. Depth 0 looks at
    // the root's children and depth 3 is the last, so windows up to four levels below the root are
    // examined.
    std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        // Topmost first: the last child is on top.
        for (unsigned int i = count; i-- > 0 && !found;) {
            XWindowAttributes attributes;
            // Skipping a window that is not viewable skips its subtree too, which loses nothing:
            // no descendant of an unmapped window can be viewable.
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            const std::string name = WindowTitle(display, children[i]);
            // A title shorter than the prefix does not match, and an empty prefix matches the
            // first window that has a title.
            if (!name.empty() && name.compare(0, titlePrefix.size(), titlePrefix) == 0) {
                found = children[i];
                if (title) *title = name;
            } else if (depth < 3) {
                found = search(children[i], depth + 1);
            }
        }
        if (children) XFree(children);
        return found;
    };
    return search(DefaultRootWindow(display), 0);
}

ScreenImage ScreenCapture::Capture(unsigned long window) {
    Display* display = X(display_);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes, rootAttributes;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &attributes) || !XGetWindowAttributes(display, root, &rootAttributes) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return {};
    // Taken from the root window, so whatever shows inside the window (the page of a
    // child widget included) is in the picture; clipped to the screen.
    const int left = std::max(0, x), top = std::max(0, y);
    // XGetImage fails for an area reaching outside the screen, hence the clipping. A window 400
    // wide at x = -20 gives left 0 and right 380, so the picture is 380 wide.
    const int right = std::min(rootAttributes.width, x + attributes.width);
    const int bottom = std::min(rootAttributes.height, y + attributes.height);
    if (right <= left || bottom <= top) return {};
    XImage* pixels = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                               static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!pixels) return {};
    ScreenImage image;
    image.width = right - left;
    image.height = bottom - top;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // The pixels were read from the root window, so the root's visual, not the window's, tells
    // where the colours lie.
    const Visual* visual = rootAttributes.visual;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            const unsigned long pixel = XGetPixel(pixels, column, row);
            image.pixels[static_cast<size_t>(row) * image.width + column] = Channel(pixel, visual->red_mask) << 16 |
                                                                              Channel(pixel, visual->green_mask) << 8 |
                                                                              Channel(pixel, visual->blue_mask);
        }
    XDestroyImage(pixels);
    return image;
}

bool WritePng(const ScreenImage& image, const std::filesystem::path& file, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        if (error) *error = "the picture is empty";
        return false;
    }
    // RGB24 keeps each pixel in a 32-bit word laid out like ScreenImage's 0x00RRGGBB, so whole
    // rows can be copied as they are.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo chooses the stride, which may exceed width * 4, so the copy goes row by row.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < image.height; ++row)
        std::memcpy(data + static_cast<size_t>(row) * stride, &image.pixels[static_cast<size_t>(row) * image.width],
                    static_cast<size_t>(image.width) * 4);
    // Cairo must be told that its memory was changed directly, just as the flush had to come
    // before the access.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace inkpopup::host
