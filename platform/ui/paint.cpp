// Painting: update rectangles, WM_PAINT and WM_ERASEBKGND, device contexts over the
// top-level window's surface, the classic frame, and full renders for captures.
#include <algorithm>
#include <cstring>

#include "platform/core/root.h"
#include "platform/ui/internal.h"

namespace inkpopup::win {
namespace detail {

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// Turns invalidation into painting: areas marked as needing paint are merged into one bounding
// rectangle per window, and WM_PAINT handlers then draw them through BeginPaint and EndPaint.
// Windows have no pixels of their own; a child draws into its top-level window's surface, so Place
// first works out where it lies there and MakeDC clips a device context to that part. Finished
// drawing is passed to the presenter as a rectangle of the top-level window. Window state is read
// and changed under the S() lock, which is released before window procedures or presenter
// callbacks run. Captures skip the pending state, render the tree completely and read the surface
// back.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty result is normalised to all zeros, so rectangles that miss each other never leave
// inverted edges for later arithmetic.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// An empty operand is ignored rather than merged; otherwise {0,0,0,0} would stretch the result to
// the origin. Two distant areas give their bounding box: {0,0,10,10} and {50,50,60,60} become
// {0,0,60,60}.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RECT Offset(RECT r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// Where a window's client area (or whole window) lies in its top-level window's surface,
// and the part of it not hidden by its ancestors' client areas.
struct Placement {
    WindowPtr top;
    POINT origin;  // surface pixel of the area's (0, 0)
    RECT visible;  // surface pixels
};

// Works in screen coordinates, then subtracts the top-level window's corner: a client area at
// screen (113,142) in a window at (100,100) gets origin (13,42). When no top-level window is
// found, only top is meaningful (null), so callers must test it before reading origin or visible.
Placement Place(const Window& w, bool client) {
    Placement p;
    HWND topHandle = TopLevelOf(w.handle);
    p.top = Find(topHandle);
    if (!p.top) return p;
    RECT topRect = ScreenRect(*p.top);
    RECT area;
    if (client) {
        POINT o = ClientOriginScreen(w);
        SIZE s = ClientSize(w);
        area = RECT{o.x, o.y, o.x + s.cx, o.y + s.cy};
    } else {
        area = ScreenRect(w);
    }
    area = Offset(area, -topRect.left, -topRect.top);
    p.origin = POINT{area.left, area.top};
    RECT vis = area;
    // Each ancestor can hide a further part, so the area is cut by every client area up the parent
    // chain. The origin stays uncut, because drawing coordinates must not shift when the left or
    // top part is hidden.
    for (HWND a = w.parent; a;) {
        auto aw = Find(a);
        if (!aw) break;
        POINT o = ClientOriginScreen(*aw);
        SIZE s = ClientSize(*aw);
        vis = Intersect(vis, Offset(RECT{o.x, o.y, o.x + s.cx, o.y + s.cy}, -topRect.left, -topRect.top));
        a = aw->parent;
    }
    vis = Intersect(vis, RECT{0, 0, topRect.right - topRect.left, topRect.bottom - topRect.top});
    p.visible = vis;
    return p;
}

// A DC over the window's pixels, clipped to `clip` (area coordinates; null: all of it);
// children are left out for WS_CLIPCHILDREN.
HDC MakeDC(HWND hwnd, bool client, const RECT* clip) {
    // The lock is recursive and is kept from the lookup until the DC exists, so the surface cannot
    // be released by another thread in between.
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return nullptr;
    Placement p = Place(*w, client);
    if (!p.top) return nullptr;
    // Surfaces are made on demand; after a scale change the first DC creates the new one here.
    EnsureSurface(*p.top);
    RECT vis = p.visible;
    if (clip) vis = Intersect(vis, Offset(*clip, p.origin.x, p.origin.y));
    // Whole-window DCs never leave out children, whatever the style. Visible children are cut by
    // their full rectangles, frames included, since those frames are painted by the children
    // themselves.
    if (client && (w->style & WS_CLIPCHILDREN) && !w->children.empty()) {
        HRGN rgn = CreateRectRgnIndirect(&vis);
        for (HWND c : w->children) {
            auto cw = Find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            // A child's rect is relative to its parent's client area, so adding the client origin
            // gives surface coordinates.
            RECT cr = Offset(cw->rect, p.origin.x, p.origin.y);
            HRGN cut = CreateRectRgnIndirect(&cr);
            CombineRgn(rgn, rgn, cut, RGN_DIFF);
            DeleteObject(cut);
        }
        HDC dc = CreateSurfaceDC(p.top->surface, p.origin, rgn);
        DeleteObject(rgn);
        return dc;
    }
    return CreateSurfaceDC(p.top->surface, p.origin, vis);
}

// The area is in the coordinates chosen by client, and null means the whole visible part. The
// rectangle is worked out under the lock but reported after it is released, because a presenter
// may call back into the window system. Nothing is reported while the top-level window is hidden.
void ReportUpdated(HWND hwnd, bool client, const RECT* area) {
    HWND top;
    RECT r;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        Placement p = Place(*w, client);
        if (!p.top) return;
        top = p.top->handle;
        r = area ? Intersect(p.visible, Offset(*area, p.origin.x, p.origin.y)) : p.visible;
        if (!VisibleChain(*p.top)) return;
    }
    if (!Empty(r)) CurrentPresenter().SurfaceUpdated(top, r);
}

// Created once and shared by all captions, so users must select it out again and must not delete
// it. The copied size includes the terminating zero of the face name.
HFONT CaptionFont() {
    static HFONT font = [] {
        LOGFONTW lf;
        lf.lfHeight = -12;
        lf.lfWeight = FW_BOLD;
        const char16_t face[] = u"MS Shell Dlg 2";
        std::memcpy(lf.lfFaceName, face, sizeof(face));
        return CreateFontIndirectW(&lf);
    }();
    return font;
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// LineTo leaves out its end point, which decides the corners. For {0,0,10,10} the first pen ends
// at x 8 on the top row, and the second draws the right column from (9,0) and the bottom row from
// x 9 down to 0, hence the end at left - 1. The second colour thus owns the top right and bottom
// left corners.
void Frame3D(HDC dc, RECT r, COLORREF topLeft, COLORREF bottomRight) {
    HPEN a = CreatePen(PS_SOLID, 1, topLeft);
    HPEN b = CreatePen(PS_SOLID, 1, bottomRight);
    HGDIOBJ old = SelectObject(dc, a);
    Line(dc, r.left, r.bottom - 1, r.left, r.top);
    Line(dc, r.left, r.top, r.right - 1, r.top);
    SelectObject(dc, b);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    Line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // DC.
    SelectObject(dc, old);
    DeleteObject(a);
    DeleteObject(b);
}

}  // namespace

// stoi throws on text without a leading number and on overflow; both fall through to 1. Numbers
// out of range are clamped, so "0" gives 1.
int DefaultWindowScale() {
    if (auto setting = platform::MachineSetting("window_scale")) {
        try {
            return std::clamp(std::stoi(*setting), 1, kMaxSurfaceScale);
        } catch (...) {
        }
    }
    return 1;
}

// Does nothing when a surface exists, so a caller that wants a new size or scale must call
// ReleaseSurface first. A window of 200 x 100 at scale 2 gets 400 x 200 surface pixels, and a
// zero-sized one still gets one logical pixel. The opaque face colour is laid down so that areas
// not yet painted do not show as transparent.
void EnsureSurface(Window& w) {
    if (w.surface) return;
    int width = std::max<LONG>(1, w.rect.right - w.rect.left);
    int height = std::max<LONG>(1, w.rect.bottom - w.rect.top);
    // A high-density window: the surface has its pixels, the device scale says how many
    // per logical pixel, and the device contexts over it keep logical coordinates.
    const int scale = std::clamp(w.scale, 1, kMaxSurfaceScale);
    w.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(w.surface, scale, scale);
    cairo_t* cr = cairo_create(w.surface);
    COLORREF face = GetSysColor(COLOR_3DFACE);
    cairo_set_source_rgb(cr, GetRValue(face) / 255.0, GetGValue(face) / 255.0, GetBValue(face) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// The pointer is cleared because EnsureSurface takes a non-null one as a usable surface.
void ReleaseSurface(Window& w) {
    if (w.surface) cairo_surface_destroy(w.surface);
    w.surface = nullptr;
}

// Marks the area and recurses into the children it touches; no painting happens here, the owner's
// queue is only woken. Nothing is recorded for a window that is not visible along its whole parent
// chain.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, bool allChildren, bool frame) {
    std::shared_ptr<ThreadQueue> q;
    std::vector<std::pair<HWND, RECT>> kids;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w || !VisibleChain(*w)) return;
        SIZE s = ClientSize(*w);
        RECT client{0, 0, s.cx, s.cy};
        RECT r = rect ? Intersect(*rect, client) : client;
        if (!Empty(r)) {
            w->update = w->hasUpdate ? Union(w->update, r) : r;
            w->hasUpdate = true;
            // Set but never cleared here: a later invalidation without erase must not cancel an
            // erase that is still due.
            if (erase) w->erase = true;
        }
        RECT in = FrameInsets(w->style, w->exStyle, w->parent != nullptr);
        if (frame && (in.left || in.top || in.right || in.bottom)) w->frameDirty = true;
        q = w->queue;
        // A parent without WS_CLIPCHILDREN paints over its children, so they must repaint too.
        // With the style they keep their pixels and are reached only when allChildren asks for it.
        if (!Empty(r) && (allChildren || !(w->style & WS_CLIPCHILDREN))) {
            for (HWND c : w->children) {
                auto cw = Find(c);
                if (!cw || !(cw->style & WS_VISIBLE)) continue;
                RECT hit = Intersect(r, cw->rect);
                if (Empty(hit)) continue;
                RECT cin = FrameInsets(cw->style, cw->exStyle, true);
                // Converts to the child's client coordinates. A child at {20,30,80,90} with insets
                // of 2, fully hit, yields {-2,-2,58,58}; the recursive call clips that to its
                // client area {0,0,56,56}.
                kids.emplace_back(c, Offset(hit, -(cw->rect.left + cin.left), -(cw->rect.top + cin.top)));
            }
        }
    }
    // Children are always passed frame = true, since whatever painted over their client area may
    // have covered their frame as well.
    for (auto& [c, r] : kids) InvalidateInternal(c, &r, erase, allChildren, true);
    if (q) q->Wake();
}

// Walks hwnd and all its descendants, because moving or hiding an ancestor affects native widgets
// at any depth. Hidden ones are reported too, with visible false, so that the presenter can hide
// the widget. The calls are collected first and made after the lock is released.
void NotifyPlacement(HWND hwnd) {
    std::vector<std::tuple<HWND, void*, RECT, bool>> natives;
    {
        Lock lock(S().lock);
        std::vector<HWND> stack{hwnd};
        while (!stack.empty()) {
            HWND h = stack.back();
            stack.pop_back();
            auto w = Find(h);
            if (!w) continue;
            if (w->native) {
                Placement p = Place(*w, false);
                RECT r = ScreenRect(*w);
                RECT topRect = p.top ? ScreenRect(*p.top) : RECT{};
                natives.emplace_back(h, w->native, Offset(r, -topRect.left, -topRect.top), VisibleChain(*w));
            }
            for (HWND c : w->children) stack.push_back(c);
        }
    }
    for (auto& [h, n, r, v] : natives) CurrentPresenter().NativeChildPlaced(h, n, r, v);
}

void PaintFrame(HWND hwnd) {
    DWORD style, exStyle;
    std::u16string title;
    bool active, child;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        // Cleared together with taking the snapshot, so a frame change arriving during the drawing
        // marks the frame again.
        w->frameDirty = false;
        style = w->style;
        exStyle = w->exStyle;
        title = w->text;
        active = S().active == hwnd;
        child = w->parent != nullptr;
    }
    RECT in = FrameInsets(style, exStyle, child);
    if (!in.left && !in.top && !in.right && !in.bottom) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    int border = std::min(in.left, in.right);
    // The sunken edge lies next to the client area, inside the rest of the border. With side
    // insets of 5 and an edge of 2, outer is 3: the edge takes pixels 3 and 4, and border drops to
    // 3 for the drawing below.
    if (exStyle & WS_EX_CLIENTEDGE) {
        RECT e = r;
        int outer = border - GetSystemMetrics(SM_CXEDGE);
        e.left += outer;
        e.top += in.top - GetSystemMetrics(SM_CYEDGE);
        e.right -= outer;
        e.bottom -= outer;
        DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
        border = outer;
    }
    if (border >= 3) {
        // Classic raised window edge, then the face colour up to the client area.
        Frame3D(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        RECT r2{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        Frame3D(dc, r2, GetSysColor(COLOR_3DHIGHLIGHT), GetSysColor(COLOR_3DSHADOW));
        HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
        // The two 3D rings already used pixels 0 and 1; a border of 3 therefore gets one
        // face-coloured ring.
        for (int i = 2; i < border; ++i) {
            RECT f{r.left + i, r.top + i, r.right - i, r.bottom - i};
            FrameRect(dc, &f, face);
        }
    } else if (border > 0) {
        HBRUSH frameBrush = GetSysColorBrush(COLOR_WINDOWFRAME);
        for (int i = 0; i < border; ++i) {
            RECT f{r.left + i, r.top + i, r.right - i, r.bottom - i};
            FrameRect(dc, &f, frameBrush);
        }
    }
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so a plain non-zero test would give
    // bordered windows a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        // Without a client edge, a top inset of 22 and a border of 3 give cap 19: the bar covers
        // rows 3 to 20 and the separator row 21. The close box is then 16 wide and 14 high, on
        // rows 5 to 18, two pixels clear of the bar's top and bottom.
        int cap = in.top - border;
        RECT bar{border, border, r.right - border, border + cap - 1};
        HBRUSH capBrush = GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        FillRect(dc, &bar, capBrush);
        RECT sep{border, border + cap - 1, r.right - border, border + cap};
        FillRect(dc, &sep, GetSysColorBrush(COLOR_3DFACE));
        int right = bar.right - 2;
        if (style & WS_SYSMENU) {
            int btn = cap - 5;
            RECT box{right - btn - 2, bar.top + 2, right, bar.top + 2 + btn};
            FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
            DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
            HGDIOBJ old = SelectObject(dc, pen);
            int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
            // The second pass is shifted by one pixel, which makes both strokes of the cross two
            // pixels wide.
            for (int d = 0; d < 2; ++d) {
                Line(dc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4);
                Line(dc, cx + 2 + d, cy - 3, cx - 5 + d, cy + 4);
            }
            SelectObject(dc, old);
            DeleteObject(pen);
            // The title must end before the close box, so its right limit moves left of it.
            right = box.left - 2;
        }
        HGDIOBJ oldFont = SelectObject(dc, CaptionFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT tr{bar.left + 4, bar.top, right, bar.bottom};
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        format |= (exStyle & WS_EX_RIGHT) ? DT_RIGHT : DT_LEFT;
        if (exStyle & WS_EX_RTLREADING) format |= DT_RTLREADING;
        DrawTextW(dc, title.c_str(), -1, &tr, format);
        SelectObject(dc, oldFont);
    }
    ReleaseDC(hwnd, dc);
    ReportUpdated(hwnd, false, nullptr);
}

// Paints what is pending in the window (and its children), on the calling thread.
void UpdateNow(HWND hwnd, bool children) {
    // The tree is searched afresh after every paint, since a handler may create, destroy or
    // invalidate windows. The limit ends the loop should windows keep invalidating one another.
    // With children false only hwnd itself is looked at.
    for (int guard = 0; guard < 10000; ++guard) {
        HWND pick = nullptr;
        {
            Lock lock(S().lock);
            std::vector<HWND> stack{hwnd};
            // Parents before children: breadth-first from hwnd.
            for (size_t i = 0; i < stack.size() && !pick; ++i) {
                auto w = Find(stack[i]);
                if (!w) continue;
                if ((w->hasUpdate || w->frameDirty) && VisibleChain(*w)) {
                    pick = stack[i];
                    break;
                }
                if (children || i == 0)
                    for (HWND c : w->children)
                        if (children) stack.push_back(c);
            }
        }
        if (!pick) return;
        MSG m;
        m.hwnd = pick;
        m.message = WM_PAINT;
        // Dispatched without the lock, as the handler runs arbitrary window code; the window is
        // therefore looked up again afterwards.
        DispatchMessageW(&m);
        Lock lock(S().lock);
        if (auto w = Find(pick)) {
            if (w->hasUpdate) {  // the procedure did not validate: do it, as DefWindowProc would
                w->hasUpdate = false;
                w->erase = false;
            }
            w->frameDirty = false;
        }
    }
}

namespace {

// Paints a window and its visible children completely, whatever their update state (for
// captures and PrintWindow). Runs on the window's thread.
void RenderTree(HWND hwnd) {
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        SIZE s = ClientSize(*w);
        w->update = RECT{0, 0, s.cx, s.cy};
        w->hasUpdate = true;
        w->erase = true;
    }
    PaintFrame(hwnd);
    CallProc(hwnd, WM_PAINT, 0, 0, false);
    std::vector<HWND> kids;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return;
        w->hasUpdate = false;
        // A copy, because the child list may change while the children's procedures run. They are
        // rendered after the parent, so a parent that draws across them does not cover them in the
        // result.
        kids = w->children;
    }
    // Bottom of the Z order first, so the top sibling ends up on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto cw = Find(*it);
        if (cw && (cw->style & WS_VISIBLE)) RenderTree(*it);
    }
}

}  // namespace

}  // namespace detail

using namespace detail;
using Lock = std::lock_guard<std::recursive_mutex>;

// A null window is refused and does not mean all windows. Children are reached only if the window
// lacks WS_CLIPCHILDREN, and its own frame is left alone.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (hwnd == nullptr) return FALSE;
    if (!Find(hwnd)) return FALSE;
    InvalidateInternal(hwnd, rect, erase != FALSE, false, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        w->hasUpdate = false;
        w->erase = false;
        return TRUE;
    }
    // Rectangles: validating a part that covers the update rectangle clears it.
    const RECT& u = w->update;
    // Only one rectangle is kept, so a partial validation cannot be recorded. With {10,10,50,50}
    // pending, validating {0,0,50,50} clears it, while {0,0,40,50} leaves all of it pending.
    if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
        w->hasUpdate = false;
        w->erase = false;
    }
    return TRUE;
}

// The flags are handled in a fixed order: invalidate, validate, then paint at once, so one call
// can mark an area and have it painted before it returns.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (!Find(hwnd)) return FALSE;
    RECT box;
    // A region takes precedence over rect and counts as its bounding box, so an L-shaped region
    // also affects the missing corner.
    if (region && GetRgnBox(region, &box) != RGN_ERROR) rect = &box;
    bool children = (flags & RDW_ALLCHILDREN) != 0;
    if (flags & RDW_INVALIDATE) InvalidateInternal(hwnd, rect, (flags & RDW_ERASE) != 0, children, (flags & RDW_FRAME) != 0);
    if (flags & RDW_INTERNALPAINT) {
        Lock lock(S().lock);
        if (auto w = Find(hwnd)) w->internalPaint = true;
    }
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
    // RDW_ERASENOW leads to a full paint just like RDW_UPDATENOW. Children are included unless
    // RDW_NOCHILDREN is given.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        bool kids = !(flags & RDW_NOCHILDREN);
        RunOnWindowThread(hwnd, [hwnd, kids] {
            UpdateNow(hwnd, kids);
            return LRESULT{0};
        });
    }
    return TRUE;
}

// Paints only this window; pending children keep their update areas for later.
BOOL UpdateWindow(HWND hwnd) {
    if (!Find(hwnd)) return FALSE;
    RunOnWindowThread(hwnd, [hwnd] {
        UpdateNow(hwnd, false);
        return LRESULT{0};
    });
    return TRUE;
}

// Only a query: the area stays pending, no erase is sent, and the third argument is ignored.
// Without a pending area the rectangle is zeroed and the result is FALSE.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    Lock lock(S().lock);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->hasUpdate ? w->update : RECT{};
    return w->hasUpdate ? TRUE : FALSE;
}

// Takes over the pending area and clears it in one locked step, then sends the erase message
// without the lock. The DC is clipped to that area, so erasing and painting cannot touch anything
// else; with nothing pending, no drawing gets through.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    RECT update;
    bool erase;
    {
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return nullptr;
        update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
        erase = w->erase;
        w->hasUpdate = false;
        w->erase = false;
        w->internalPaint = false;
    }
    HDC dc = MakeDC(hwnd, true, &update);
    if (!dc) return nullptr;
    ps->hdc = dc;
    ps->rcPaint = update;
    ps->fErase = TRUE;
    // fErase stays TRUE only if an erase was due and WM_ERASEBKGND returned zero, which tells the
    // handler to fill the background itself.
    if (erase && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) ps->fErase = FALSE;
    if (!erase) ps->fErase = FALSE;
    return dc;
}

// The DC is released before the report, which covers just rcPaint in client coordinates. Until
// this call the presenter is not told of the drawing.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    ReleaseSurfaceDC(ps->hdc);
    ReportUpdated(hwnd, true, &ps->rcPaint);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (hwnd == nullptr) {
        // The screen DC draws on one shared off-screen image, sized from the first monitor on
        // first use and kept from then on. ReleaseDC reports nothing for it, so such drawing is
        // never shown.
        static cairo_surface_t* screen = [] {
            auto mons = Monitors();
            RECT r = mons.front().monitor;
            return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.right - r.left, r.bottom - r.top);
        }();
        RECT all{0, 0, cairo_image_surface_get_width(screen), cairo_image_surface_get_height(screen)};
        return CreateSurfaceDC(screen, POINT{0, 0}, all);
    }
    return MakeDC(hwnd, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd == nullptr) return GetDC(nullptr);
    return MakeDC(hwnd, false, nullptr);
}

// Neither the extent of the drawing nor the kind of DC is known here, so the whole window is
// reported, frame included.
int ReleaseDC(HWND hwnd, HDC dc) {
    if (!dc) return 0;
    ReleaseSurfaceDC(dc);
    if (hwnd) ReportUpdated(hwnd, false, nullptr);
    return 1;
}

// Renders into the window's own surface first and then copies from there, so its on-surface pixels
// are refreshed as a side effect. Parts outside the ancestors' client areas are clipped by the
// source DC.
BOOL PrintWindow(HWND hwnd, HDC dc, UINT flags) {
    if (!Find(hwnd) || !dc) return FALSE;
    return static_cast<BOOL>(RunOnWindowThread(hwnd, [hwnd, dc, flags]() -> LRESULT {
        RenderTree(hwnd);
        bool client = (flags & PW_CLIENTONLY) != 0;
        HDC src = MakeDC(hwnd, client, nullptr);
        if (!src) return FALSE;
        RECT r;
        if (client)
            GetClientRect(hwnd, &r);
        else {
            GetWindowRect(hwnd, &r);
            r = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        }
        BOOL ok = BitBlt(dc, 0, 0, r.right, r.bottom, src, 0, 0, SRCCOPY);
        // The source was only read, so it is released without telling the presenter of an update.
        ReleaseSurfaceDC(src);
        return ok;
    }));
}

// ---------------------------------------------------------------------------------------
// Captures

namespace {

// The window's area of its top-level surface, after a full render: in surface pixels
// (devicePixels) or in logical pixels, each the mean of the surface pixels it covers.
WindowImage Capture(HWND hwnd, bool clientOnly, bool devicePixels) {
    WindowImage image;
    if (!Find(hwnd)) return image;
    RunOnWindowThread(hwnd, [&]() -> LRESULT {
        HWND top = TopLevelOf(hwnd);
        // Rendering starts at the top-level window even for a child, so that everything sharing
        // the surface is up to date.
        RenderTree(top);
        // Held until the last pixel is read, because SetWindowScale could otherwise release the
        // surface from another thread.
        Lock lock(S().lock);
        auto w = Find(hwnd);
        if (!w) return 0;
        Placement p = Place(*w, clientOnly);
        if (!p.top || !p.top->surface) return 0;
        RECT area;
        if (clientOnly) {
            SIZE s = ClientSize(*w);
            area = RECT{p.origin.x, p.origin.y, p.origin.x + s.cx, p.origin.y + s.cy};
        } else {
            RECT r = ScreenRect(*w);
            area = RECT{p.origin.x, p.origin.y, p.origin.x + (r.right - r.left), p.origin.y + (r.bottom - r.top)};
        }
        cairo_surface_t* surface = p.top->surface;
        // Cairo requires a flush before image data is read directly, or drawing still under way
        // could be missed.
        cairo_surface_flush(surface);
        double sx = 1, sy = 1;
        cairo_surface_get_device_scale(surface, &sx, &sy);
        const int scale = std::max(1, static_cast<int>(sx));
        const int sw = cairo_image_surface_get_width(surface);
        const int sh = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        auto pixel = [&](int x, int y) -> uint32_t {  // surface pixel, 0 outside
            if (x < 0 || y < 0 || x >= sw || y >= sh) return 0;
            uint32_t px;
            std::memcpy(&px, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
            // Drops the alpha byte, leaving 0x00RRGGBB.
            return px & 0x00FFFFFF;
        };
        // A 100 x 50 window at scale 2 gives 200 x 100 image pixels with k = 1, or 100 x 50 with k
        // = 2, each then averaged from 4 surface pixels.
        const int k = devicePixels ? 1 : scale;  // surface pixels per image pixel
        image.scale = devicePixels ? scale : 1;
        image.width = std::max<LONG>(0, area.right - area.left) * image.scale;
        image.height = std::max<LONG>(0, area.bottom - area.top) * image.scale;
        image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
        const int x0 = area.left * scale, y0 = area.top * scale;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint32_t r = 0, g = 0, b = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) {
                        const uint32_t px = pixel(x0 + x * k + i, y0 + y * k + j);
                        r += px >> 16 & 0xFF;
                        g += px >> 8 & 0xFF;
                        b += px & 0xFF;
                    }
                // Adding half of n rounds to the nearest value: a red sum of 10 over 4 pixels
                // gives (10 + 2) / 4 = 3.
                const uint32_t n = static_cast<uint32_t>(k * k);
                image.pixels[static_cast<size_t>(y) * image.width + x] =
                    ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
            }
        return 0;
    });
    return image;
}

}  // namespace

WindowImage CaptureWindow(HWND hwnd, bool clientOnly) { return Capture(hwnd, clientOnly, false); }

WindowImage CaptureWindowPixels(HWND hwnd, bool clientOnly) { return Capture(hwnd, clientOnly, true); }

bool SaveWindowPng(HWND hwnd, const std::filesystem::path& file) {
    WindowImage image = CaptureWindowPixels(hwnd, false);
    if (image.width <= 0 || image.height <= 0) return false;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    int stride = cairo_image_surface_get_stride(out);
    // Copied row by row because cairo's stride may be larger than width * 4. The pixel layout
    // already matches RGB24, whose top byte is unused.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, &image.pixels[static_cast<size_t>(y) * image.width],
                    static_cast<size_t>(image.width) * 4);
    cairo_surface_mark_dirty(out);
    bool ok = cairo_surface_write_to_png(out, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

// Ignored for child windows and for an unchanged scale. The old surface is destroyed at once, so
// pointers obtained from WindowSurface become invalid; the next DC creates the replacement.
void SetWindowScale(HWND topLevel, int scale) {
    scale = std::clamp(scale, 1, kMaxSurfaceScale);
    {
        Lock lock(S().lock);
        auto w = Find(topLevel);
        if (!w || w->parent || w->scale == scale) return;
        w->scale = scale;
        ReleaseSurface(*w);
    }
    // The new surface starts blank, so children must be included even under WS_CLIPCHILDREN, and
    // frames as well.
    RedrawWindow(topLevel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

int GetWindowScale(HWND hwnd) {
    Lock lock(S().lock);
    auto w = Find(TopLevelOf(hwnd));
    return w ? w->scale : 1;
}

// Creates the surface if there is none yet. The caller gets no reference of its own and must not
// destroy it.
cairo_surface_t* WindowSurface(HWND topLevel) {
    Lock lock(S().lock);
    auto w = Find(topLevel);
    if (!w || w->parent) return nullptr;
    EnsureSurface(*w);
    return w->surface;
}

void AttachNativeChild(HWND child, void* native) {
    // Presenter callbacks belong on the window's own thread, so a call from another one is
    // repeated there; that second call finds matching queues and goes on below.
    if (auto w = Find(child); w && w->queue != CurrentQueue()) {
        RunOnWindowThread(child, [=] {
            AttachNativeChild(child, native);
            return LRESULT{0};
        });
        return;
    }
    void* old = nullptr;
    {
        Lock lock(S().lock);
        auto w = Find(child);
        if (!w) return;
        old = w->native;
        w->native = native;
    }
    // Attaching the same widget again causes no detach, only a fresh placement report. The
    // callbacks come after the new pointer is stored and the lock released.
    if (old && old != native) CurrentPresenter().NativeChildDetached(child, old);
    if (native) NotifyPlacement(child);
}

}  // namespace inkpopup::win
