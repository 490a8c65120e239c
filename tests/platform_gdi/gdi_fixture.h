// A drawing surface for GDI tests: a surface device context over an RGB24 image filled
// with a known background, pixel reads, ink bounds, and PNG snapshots.
#pragma once

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/gdi/gdi.h"
#include "tests/support/sandbox.h"

namespace inkpopup::win {
// Lets EXPECT_EQ compare rectangles edge by edge.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of RECT.
inline void PrintTo(const RECT& r, std::ostream* os) { *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")"; }
}  // namespace inkpopup::win

namespace inkpopup::testing {


// Where snapshots go: INKPOPUP_GDI_PNG_DIR when set (to look at them), else the sandbox.
inline std::filesystem::path SnapshotPath(const Sandbox& sandbox, const std::string& name) {
    if (const char* dir = std::getenv("INKPOPUP_GDI_PNG_DIR")) {
        // Cairo does not create missing directories when it writes a PNG.
        std::filesystem::create_directories(dir);
        return std::filesystem::path(dir) / (name + ".png");
    }
    return sandbox.Path("png/" + name + ".png");
}

class GdiSurfaceTest : public SandboxTest {
protected:
    // A mid grey, so that black and white drawing both count as ink.
    static constexpr win::COLORREF kBackground = win::RGB(0x40, 0x40, 0x40);

    void SetUp() override { Make(100, 100); }
    void TearDown() override { Release(); }

    // A test may call this again for another size, origin or clip; the earlier surface is released
    // first. A clip whose right and bottom are both 0 stands for the whole surface, so the default
    // at 100 x 100 becomes {0, 0, 100, 100}.
    void Make(int w, int h, win::POINT origin = {}, win::RECT clip = {0, 0, 0, 0}) {
        Release();
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, win::GetRValue(kBackground) / 255.0, win::GetGValue(kBackground) / 255.0,
                             win::GetBValue(kBackground) / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        if (clip.right == 0 && clip.bottom == 0) clip = win::RECT{0, 0, w, h};
        dc_ = win::CreateSurfaceDC(surface_, origin, clip);
        ASSERT_NE(dc_, nullptr);
    }

    // The device context goes before the surface it draws on. Both pointers are then cleared, so a
    // repeated call, as from Make and later TearDown, does nothing.
    void Release() {
        if (dc_) {
            EXPECT_TRUE(win::ReleaseSurfaceDC(dc_));
        }
        dc_ = nullptr;
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }

    // Surface pixel, as a COLORREF.
    win::COLORREF Pixel(int x, int y) const {
        // Cairo may hold back drawing, so its image data is current only after a flush.
        cairo_surface_flush(surface_);
        // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels.
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                            y * cairo_image_surface_get_stride(surface_));
        uint32_t p = row[x];
        // RGB24 keeps red in bits 16 to 23, while a COLORREF keeps it in the low byte: 0x00FF0000
        // becomes 0x000000FF.
        return win::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // The bounding box of the pixels that differ from the background (empty when none).
    win::RECT Ink(win::RECT within = {0, 0, -1, -1}) const {
        if (within.right < 0) within = win::RECT{0, 0, cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_)};
        // The box starts inside out, so the first ink pixel sets all four edges. Right and bottom
        // are exclusive: a single pixel at (3, 4) gives {3, 4, 4, 5}.
        win::RECT box{within.right, within.bottom, within.left, within.top};
        for (int y = within.top; y < within.bottom; ++y) {
            for (int x = within.left; x < within.right; ++x) {
                if (Pixel(x, y) == kBackground) continue;
                box.left = std::min<int>(box.left, x);
                box.top = std::min<int>(box.top, y);
                box.right = std::max<int>(box.right, x + 1);
                box.bottom = std::max<int>(box.bottom, y + 1);
            }
        }
        // Still inside out means no ink was found.
        if (box.right <= box.left) return win::RECT{};
        return box;
    }

    void Snapshot(const std::string& name) const {
        cairo_surface_flush(surface_);
        EXPECT_EQ(cairo_surface_write_to_png(surface_, SnapshotPath(sandbox_, name).c_str()), CAIRO_STATUS_SUCCESS);
    }

    cairo_surface_t* surface_ = nullptr;
    win::HDC dc_ = nullptr;
};

// Selects an object for the life of the scope and deletes it afterwards.
class ScopedObject {
public:
    ScopedObject(win::HDC dc, win::HGDIOBJ object) : dc_(dc), object_(object), previous_(win::SelectObject(dc, object)) {}
    // The old object goes back first, so the one being deleted is no longer selected. The device
    // context must outlive this scope; nested scopes unwind in reverse, each restoring what it
    // found.
    ~ScopedObject() {
        win::SelectObject(dc_, previous_);
        win::DeleteObject(object_);
    }
    // A copy would delete the same object twice.
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;

private:
    win::HDC dc_;
    win::HGDIOBJ object_;
    win::HGDIOBJ previous_;
};

}  // namespace inkpopup::testing
