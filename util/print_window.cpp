/*
 * Prints a picture of a dialog window on a single page, from a worker thread so that the dialog's
 * own thread can go on answering messages. The worker chooses scaling flags from the display type,
 * gets a printer context from the print dialog and opens a document. The window is then captured
 * into a bitmap, turned into a packed device-independent bitmap and stretched onto the page. The
 * placement arithmetic is kept apart from the drawing, but both must agree on which strip the
 * title line replaces. Capturing depends on the dialog's thread answering, so waiting for the
 * worker has to serve sent messages.
 */
#include "util/print_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/kernel/os_version.h"
#include "platform/print/print.h"
#include "usagelog/qvm_log_kinds.h"

namespace inkpopup {

using namespace win;
namespace print = platform::print;
namespace kernel = platform::kernel;

namespace {

// Windows whose pixels the window system does not have (the banner's browser control, a
// native widget on the screen) draw themselves when asked with WM_PRINTCLIENT; each picture
// is put where its window sits in the capture of the whole window. A window that does not
// answer keeps what the window system painted.
constexpr LPARAM kPrfClient = 0x00000004;  // PRF_CLIENT: draw the client area
// Travels through the LPARAM of EnumChildWindows. The rectangle is in screen coordinates, and its
// corner turns a child's screen position into a position inside the capture.
struct ChildPictures {
    HDC shot;
    RECT windowRect;
};
// Returns TRUE on each path because FALSE would end the enumeration and leave the remaining
// children out.
BOOL AddSelfDrawnChild(HWND child, LPARAM param) {
    const auto* pictures = reinterpret_cast<const ChildPictures*>(param);
    if (!IsWindowVisible(child)) return TRUE;
    RECT client{};
    GetClientRect(child, &client);
    if (client.right <= 0 || client.bottom <= 0) return TRUE;
    POINT origin{0, 0};
    // With the window's left edge at 100 and the child's client area starting at 130 on the
    // screen, x below becomes 30.
    ClientToScreen(child, &origin);
    HDC dc = CreateCompatibleDC(pictures->shot);
    HBITMAP picture = CreateCompatibleBitmap(pictures->shot, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, picture);
    // What the child leaves undrawn keeps the window system's pixels.
    const int x = origin.x - pictures->windowRect.left, y = origin.y - pictures->windowRect.top;
    BitBlt(dc, 0, 0, client.right, client.bottom, pictures->shot, x, y, SRCCOPY);
    // The child draws into a separate bitmap, and the result is copied back only after a non-zero
    // answer. SendMessageW returns once the child's thread has handled the message, so the bitmap
    // is complete by then.
    if (SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), kPrfClient) != 0)
        BitBlt(pictures->shot, x, y, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first. The same order is kept for the other bitmaps and fonts here.
    SelectObject(dc, old);
    DeleteObject(picture);
    DeleteDC(dc);
    return TRUE;
}
// EnumChildWindows also visits children of children and returns only when it is done, so passing
// the address of a local is enough.
void AddSelfDrawnChildren(HWND window, HDC shot, const RECT& windowRect) {
    ChildPictures pictures{shot, windowRect};
    EnumChildWindows(window, AddSelfDrawnChild, reinterpret_cast<LPARAM>(&pictures));
}

constexpr double kMmPerInch = 25.4;

// Version 6.2 and later draw their own title bar, which a window capture does not show.
bool HasNewTitleBar() {
    // Version 6.1 gives false, 6.2 and 10.0 give true; the minor number counts only when the major
    // one is 6.
    const kernel::OsVersionInfo v = kernel::GetOsVersion();
    return v.majorVersion > 6 || (v.majorVersion == 6 && v.minorVersion >= 2);
}

int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

// Works on numbers alone, with no device calls. Example: a 400 x 600 picture at 96 dpi, printed at
// 600 dpi and fitted into the 90 x 140 box without a title line, has fx = 0.850 and fy = 0.882.
// The smaller one turns the scale 6.25 into about 5.315, so the destination is 2125 x 3188 dots at
// the margin offset 118, 118.
PrintLayout ComputePrintLayout(int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY, int bw, int bh,
                               bool fitToBox, bool compact, bool newTitle, int captionHeight) {
    PrintLayout l;
    // These values are divisors below. The early return leaves both scales 0 and no title line.
    if (screenDpiX <= 0 || screenDpiY <= 0 || bw <= 0 || bh <= 0) return l;
    const double boxW = compact ? kPrintCompactBoxWidthMm : kPrintBoxWidthMm;
    const double boxH = compact ? kPrintCompactBoxHeightMm : kPrintBoxHeightMm;
    // Printer dots per screen pixel at unchanged physical size: 600 dpi against 96 dpi gives 6.25.
    double sX = static_cast<double>(printerDpiX) / screenDpiX;
    double sY = static_cast<double>(printerDpiY) / screenDpiY;
    // Box side divided by the picture's physical side: above 1 the picture is smaller than the box
    // on that axis, below 1 it is larger.
    const double fx = screenDpiX * boxW / kMmPerInch / bw;
    const double fy = screenDpiY * boxH / kMmPerInch / bh;
    if (fitToBox || compact) {
        // One factor serves both axes, so the proportions are kept. If either side is too large,
        // the smaller factor makes both fit: 0.8 and 1.3 give 0.8. Otherwise the larger is taken:
        // 1.2 and 1.5 give 1.5.
        const double k = (fx < 1.0 || fy < 1.0) ? std::min(fx, fy) : std::max(fx, fy);
        sX *= k;
        sY *= k;
        l.x0 = Trunc(printerDpiX * kPrintMarginMm / kMmPerInch);
        l.y0 = Trunc(printerDpiY * kPrintMarginMm / kMmPerInch);
    } else {
        // Here each axis is enlarged on its own and never reduced, so proportions can change: fx =
        // 1.5 with fy = 0.9 widens the picture to the box and leaves its height at physical size.
        // The origin stays 0, 0.
        if (fx > 1.0) sX *= fx;
        if (fy > 1.0) sY *= fy;
    }
    l.scaleX = sX;
    l.scaleY = sY;
    const int destW = Trunc(bw * sX);
    const int destH = Trunc(bh * sY);
    // The title line takes the caption's height and the picture starts below it. With a caption of
    // 23 and sY = 6.25, the font height is 131, the line's top is 12 and the picture's top is y0 +
    // 143.
    if (newTitle && captionHeight > 0) {
        const int c = captionHeight;
        l.titleLine = true;
        l.titleFontHeight = Trunc((c - 2) * sY);
        l.titleY = Trunc(2 * sY);
        const int top = l.y0 + Trunc(c * sY);
        l.dest = RECT{l.x0, top, l.x0 + destW, top + destH};
        // This must match the area RenderWindow fills in its bitmap: 2 pixels in from each side
        // and from caption + 4 down to the bottom edge. Change both together.
        l.source = RECT{2, c + 4, 2 + (bw - 4), (c + 4) + (bh - c - 4)};
    } else {
        l.dest = RECT{l.x0, l.y0, l.x0 + destW, l.y0 + destH};
        l.source = RECT{0, 0, bw, bh};
    }
    return l;
}

CPrintWindowMyself::CPrintWindowMyself(std::u16string printerName, int32_t fitToBox, int32_t compact)
    : m_csPrinterName(std::move(printerName)), m_bFitToBox(fitToBox), m_bCompact(compact) {}

int CPrintWindowMyself::PrintWindowImage(HWND window) {
    DbgLog().Write(u"enter CPrintWindowMyself::PrintWindowImage.\n");
    if (!window) {
        DbgLog().Write(u"exit CPrintWindowMyself::PrintWindowImage. (no window)\n");
        return 0;
    }
    HDC printer = nullptr;
    const kernel::OsVersionInfo v = kernel::GetOsVersion();
    // PrintDlgEx exists from Windows 2000 (NT 5.0) on; older systems get the plain PrintDlg below.
    if (v.platformId == kernel::VER_PLATFORM_WIN32_NT && v.majorVersion >= 5) {
        // Room for 10 page ranges, zeroed, on the process heap.
        auto* ranges = static_cast<print::PRINTPAGERANGE*>(std::calloc(10, sizeof(print::PRINTPAGERANGE)));
        print::PRINTDLGEXW pd;
        pd.lStructSize = sizeof(pd);
        pd.hwndOwner = window;
        pd.hDevMode = nullptr;
        pd.hDevNames = nullptr;
        // PD_RETURNDC makes the dialog hand back a printer context in hDC. The other flag leaves
        // copies and collation to the driver, so the page is sent only once below.
        pd.Flags = print::PD_RETURNDC | print::PD_USEDEVMODECOPIESANDCOLLATE;
        pd.nCopies = 1;
        pd.nMinPage = 1;
        pd.nMaxPage = 65535;
        pd.nStartPage = print::START_PAGE_GENERAL;
        // Must equal the number of ranges allocated above, because the dialog may write that many.
        pd.nMaxPageRanges = 10;
        pd.lpPageRanges = ranges;
        const print::HRESULT hr = print::PrintDlgExW(&pd);
        DbgLog().Write(u"PrintDlgEx = 0x%08lx, dwResultAction = %ld.\n", static_cast<unsigned long>(hr),
                       static_cast<long>(pd.dwResultAction));
        // S_OK alone does not mean print: the dialog also returns it after Cancel, and
        // dwResultAction tells them apart. A context that came back without a print request is
        // deleted here, as nothing else would hold it.
        if (hr == print::S_OK && pd.dwResultAction == print::PD_RESULT_PRINT)
            printer = pd.hDC;
        else if (pd.hDC)
            print::DeletePrinterDC(pd.hDC);
        std::free(ranges);
    } else {
        print::PRINTDLGW pd;
        pd.lStructSize = sizeof(pd);
        pd.hwndOwner = window;
        pd.Flags = print::PD_RETURNDC | print::PD_USEDEVMODECOPIESANDCOLLATE;
        pd.nCopies = 1;
        // 0xFFFF leaves the dialog's from and to fields blank.
        pd.nFromPage = 0xFFFF;
        pd.nToPage = 0xFFFF;
        pd.nMinPage = 1;
        pd.nMaxPage = 0xFFFF;
        const BOOL ok = print::PrintDlgW(&pd);
        DbgLog().Write(u"PrintDlg = %ld.\n", static_cast<long>(ok));
        if (ok) printer = pd.hDC;
    }
    // PrintDlgW returns FALSE both for a cancel and for an error; the extended error logged here
    // is 0 for a cancel.
    if (!printer) {
        DbgLog().Write(u"exit CPrintWindowMyself::PrintWindowImage. (no printer DC, error 0x%lx)\n",
                       static_cast<unsigned long>(print::CommDlgExtendedError()));
        return 0;
    }

    // The document structure only points at this text, so the string must live past StartDocW.
    const std::u16string title = GetWindowTextString(window);
    DOCINFOW doc;
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = title.c_str();
    doc.lpszOutput = nullptr;
    doc.lpszDatatype = nullptr;
    // GDI requires this nesting of document, page and drawing. EndPage and EndDoc follow whatever
    // RenderWindow returns, so a picture that could not be drawn does not leave the document open.
    const int started = StartDocW(printer, &doc);
    const int pageStarted = StartPage(printer);
    const int rendered = RenderWindow(window, printer);
    const int pageEnded = EndPage(printer);
    const int ended = EndDoc(printer);
    DbgLog().Write(u"StartDoc = %d, StartPage = %d, RenderWindow = %d, EndPage = %d, EndDoc = %d.\n", started,
                   pageStarted, rendered, pageEnded, ended);
    print::DeletePrinterDC(printer);
    DbgLog().Write(u"exit CPrintWindowMyself::PrintWindowImage.\n");
    return 0;
}

// Uses two bitmaps of the window's size: one receives the raw capture, the other the part to be
// printed, shifted to where the layout expects it.
int CPrintWindowMyself::RenderWindow(HWND window, HDC printer) {
    DbgLog().Write(u"enter CPrintWindowMyself::RenderWindow.\n");
    if (!window || !printer) return 0;

    // 1. The window's context with frame and title bar, and a memory context like it.
    HDC windowDc = GetWindowDC(window);
    if (!windowDc) return 0;
    HDC memDc = CreateCompatibleDC(windowDc);
    SetMapMode(memDc, GetMapMode(windowDc));

    // 2. The title bar.
    const bool newTitle = HasNewTitleBar();
    const int caption = GetSystemMetrics(SM_CYCAPTION);

    // 3. A bitmap of the window's outer size.
    RECT wr{};
    // Outer bounds in screen coordinates, frame included; the child pictures are later placed
    // relative to the same rectangle.
    GetWindowRect(window, &wr);
    const int w = wr.right - wr.left;
    const int h = wr.bottom - wr.top;
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, w, h);
    HGDIOBJ oldBitmap = SelectObject(memDc, bitmap);

    // Read now because the window context is released before the layout needs the resolution.
    const int screenDpiX = GetDeviceCaps(windowDc, LOGPIXELSX);
    const int screenDpiY = GetDeviceCaps(windowDc, LOGPIXELSY);
    const bool paletteDevice = (GetDeviceCaps(windowDc, RASTERCAPS) & RC_PALETTE) != 0;

    // 4. The window's pixels. The window system paints the window, frame included, on its
    // own thread into a picture of the whole window (PrintWindow), which stands for the
    // window context's pixels; the copy from it follows the title bar rule.
    HDC shotDc = CreateCompatibleDC(windowDc);
    HBITMAP shot = CreateCompatibleBitmap(windowDc, w, h);
    HGDIOBJ oldShot = SelectObject(shotDc, shot);
    // Nothing was drawn on the window context: it is let go without an update report.
    ReleaseSurfaceDC(windowDc);
    windowDc = nullptr;
    // The capture and the WM_PRINTCLIENT messages wait for the window's own thread. That thread
    // must not block on this worker without serving sent messages, which is why
    // CPrintWindowWorker::Wait serves them.
    const BOOL captured = PrintWindow(window, shotDc, 0);
    if (captured) AddSelfDrawnChildren(window, shotDc, wr);
    BOOL copied;
    // With a caption of 23 and a 400 x 600 window, this copies 396 x 573 pixels from (2, 25) to
    // (2, 27), which is the source rectangle 2, 27, 398, 600 of the layout.
    if (newTitle && caption > 0)
        copied = BitBlt(memDc, 2, caption + 4, w - 4, h - caption - 4, shotDc, 2, caption + 2, SRCCOPY);
    else
        copied = BitBlt(memDc, 0, 0, w, h, shotDc, 0, 0, SRCCOPY);
    SelectObject(shotDc, oldShot);
    DeleteObject(shot);
    DeleteDC(shotDc);
    DbgLog().Write(u"Window %ld x %ld, caption %ld, newTitle %ld, captured %ld, copied %ld.\n", static_cast<long>(w),
                   static_cast<long>(h), static_cast<long>(caption), newTitle ? 1L : 0L, static_cast<long>(captured),
                   static_cast<long>(copied));

    // 5. A palette from the system palette on palette devices.
    HPALETTE palette = nullptr;
    if (paletteDevice) {
        // LOGPALETTE already contains one entry, so this is room for 256, of which 255 are used.
        const size_t bytes = sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY);
        auto* block = static_cast<LOGPALETTE*>(std::calloc(1, bytes));
        if (!block) {
            SelectObject(memDc, oldBitmap);
            DeleteObject(bitmap);
            DeleteDC(memDc);
            return 0;
        }
        block->palVersion = 0x300;
        block->palNumEntries = 255;
        HDC screen = GetDC(nullptr);
        GetSystemPaletteEntries(screen, 0, 255, block->palPalEntry);
        ReleaseDC(nullptr, screen);
        palette = CreatePalette(block);
        std::free(block);
    }

    // 6. The device-independent picture.
    SelectObject(memDc, oldBitmap);
    // The bitmap was taken out of memDc first because GetDIBits must not be given one that is
    // selected into a context. The returned block belongs to this method until it is freed after
    // the stretch.
    BITMAPINFO* dib = CaptureToDib(palette, bitmap);
    // CaptureToDib has put the screen's former palette back by now, so this one is no longer
    // selected anywhere.
    if (palette) DeleteObject(palette);
    DeleteObject(bitmap);
    DeleteDC(memDc);
    if (!dib) {
        DbgLog().Write(u"exit CPrintWindowMyself::RenderWindow. (no DIB)\n");
        return 0;
    }

    // 7. to 10. Scale and place.
    const int printerDpiX = GetDeviceCaps(printer, LOGPIXELSX);
    const int printerDpiY = GetDeviceCaps(printer, LOGPIXELSY);
    const int bw = dib->bmiHeader.biWidth;
    const int bh = dib->bmiHeader.biHeight;
    // Takes the same newTitle and caption as the copy above; other values would select a source
    // area that was not filled.
    const PrintLayout l = ComputePrintLayout(printerDpiX, printerDpiY, screenDpiX, screenDpiY, bw, bh, m_bFitToBox != 0,
                                             m_bCompact != 0, newTitle, caption);
    DbgLog().Write(u"sX = %f, sY = %f, x0 = %ld, y0 = %ld.\n", l.scaleX, l.scaleY, static_cast<long>(l.x0),
                   static_cast<long>(l.y0));

    if (l.titleLine) {
        SetTextColor(printer, RGB(0, 0, 0));
        // A positive height asks for the cell height, so the whole line fits the strip kept free
        // above the picture.
        HFONT font = CreateFontW(l.titleFontHeight, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kPrintTitleFace);
        if (font) {
            HGDIOBJ oldFont = SelectObject(printer, font);
            if (oldFont) {
                const std::u16string line = m_csPrinterName + u"   ";
                TextOutW(printer, 0, l.titleY, line.c_str(), static_cast<int>(line.size()));
                SelectObject(printer, oldFont);
            }
            DeleteObject(font);
        }
    }

    // The picture is stored bottom-up, so its source rows are counted from the bottom.
    const size_t colours =
        dib->bmiHeader.biBitCount <= 8 ? (size_t{1} << dib->bmiHeader.biBitCount) : size_t{0};
    // Pixels follow the header and colour table, as CaptureToDib packs them. At 8 bits the table
    // has 256 entries of 4 bytes, so they start at 40 + 1024 = 1064; at 24 bits there is no table.
    const void* bits = reinterpret_cast<const BYTE*>(dib) + dib->bmiHeader.biSize + colours * sizeof(RGBQUAD);
    const int srcW = l.source.right - l.source.left;
    const int srcH = l.source.bottom - l.source.top;
    // Both rectangles the layout builds end at bh, so this is 0. A source ending at row 580 of 600
    // would give 20.
    const int ySrcFromBottom = bh - l.source.bottom;
    const int lines = StretchDIBits(printer, l.dest.left, l.dest.top, l.dest.right - l.dest.left, l.dest.bottom - l.dest.top,
                                    l.source.left, ySrcFromBottom, srcW, srcH, bits, dib, DIB_RGB_COLORS, SRCCOPY);
    // The pixel pointer leads into this block, so it can go only after the stretch.
    std::free(dib);
    DbgLog().Write(u"StretchDIBits (%ld, %ld, %ld, %ld) = %ld.\n", static_cast<long>(l.dest.left),
                   static_cast<long>(l.dest.top), static_cast<long>(l.dest.right - l.dest.left),
                   static_cast<long>(l.dest.bottom - l.dest.top), static_cast<long>(lines));
    DbgLog().Write(u"exit CPrintWindowMyself::RenderWindow.\n");
    return lines > 0 && lines != static_cast<int>(GDI_ERROR) ? 1 : 0;
}

// Asks GetDIBits twice: first without a buffer to learn the image size, then for the pixels once
// the block has grown to hold them.
BITMAPINFO* CPrintWindowMyself::CaptureToDib(HPALETTE palette, HBITMAP bitmap) {
    // The stock palette is owned by the system, so the caller deletes only a palette it created
    // itself.
    if (!palette) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof(bm), &bm)) return nullptr;
    // Rounds the depth up to one that an uncompressed bitmap can use here: 5 becomes 8, while 16
    // and 32 both become 24, which needs no colour table.
    int bits = bm.bmPlanes * bm.bmBitsPixel;
    if (bits <= 1)
        bits = 1;
    else if (bits <= 4)
        bits = 4;
    else if (bits <= 8)
        bits = 8;
    else
        bits = 24;
    BITMAPINFOHEADER header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = bm.bmWidth;
    // A positive height means bottom-up rows, which RenderWindow relies on when it counts source
    // rows.
    header.biHeight = bm.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = 0;
    header.biYPelsPerMeter = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    const size_t colours = bits <= 8 ? (size_t{1} << bits) : size_t{0};
    const size_t headBytes = header.biSize + colours * sizeof(RGBQUAD);

    HDC screen = GetDC(nullptr);
    // GetDIBits uses the palette selected in the context it is given. The lambda below undoes the
    // selection and must run on each way out from here.
    HPALETTE oldPalette = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    auto release = [&] {
        SelectPalette(screen, oldPalette, FALSE);
        ReleaseDC(nullptr, screen);
    };

    auto* block = static_cast<BYTE*>(std::calloc(1, headBytes));
    if (!block) {
        release();
        return nullptr;
    }
    std::memcpy(block, &header, sizeof(header));
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, info, DIB_RGB_COLORS);
    size_t image = info->bmiHeader.biSizeImage;
    // Rows are padded to 4 bytes: 101 pixels at 24 bits are 2424 bits, rounded up to 76 units of
    // 32 bits, or 304 bytes a row.
    if (image == 0) image = static_cast<size_t>((bits * bm.bmWidth + 31) / 32) * 4 * static_cast<size_t>(bm.bmHeight);

    // The result goes into its own variable because a failed realloc leaves the old block
    // allocated, and it must still be freed.
    auto* grown = static_cast<BYTE*>(std::realloc(block, headBytes + image));
    if (!grown) {
        std::free(block);
        release();
        return nullptr;
    }
    block = grown;
    // The block may have moved, so the header pointer is taken again.
    info = reinterpret_cast<BITMAPINFO*>(block);
    if (GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), block + headBytes, info, DIB_RGB_COLORS) == 0) {
        std::free(block);
        release();
        return nullptr;
    }
    release();
    // Header and pixels share one allocation that starts at this address, so a single std::free
    // releases both.
    return info;
}

// ---------------------------------------------------------------------------------------
// The print worker

win::LRESULT CPrintWindowWorker::OnPrintWindow(HWND dialog, int displayType) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnPrintWindowOwn.\n");
    // A click while a job is running starts no second one, but it is still counted below.
    if (!IsRunning()) {
        // The values are captured by copy because this method returns while the thread is still
        // working.
        m_hPrintThread = kernel::Thread::Start([dialog, displayType]() -> DWORD {
            DbgLog().Write(u"enter PrintWindowThread.\n");
            const std::u16string name = entry::TheApp().FriendlyName();
            // Without a printer name the thread ends without showing the print dialog.
            if (!name.empty()) {
                // Other display types leave both flags 0: the picture keeps its physical size, or
                // grows to the box on an axis where it is smaller. Compact also scales into a box,
                // but the smaller one.
                const int32_t fitToBox = (displayType == 30 || displayType == 40) ? 1 : 0;
                const int32_t compact = displayType == 20 ? 1 : 0;
                DbgLog().Write(u"nDisplayType = %ld, bFitToBox = %ld, bCompact = %ld.\n", static_cast<long>(displayType),
                               static_cast<long>(fitToBox), static_cast<long>(compact));
                CPrintWindowMyself printing(name, fitToBox, compact);
                printing.PrintWindowImage(dialog);
            }
            DbgLog().Write(u"exit PrintWindowThread.\n");
            return 0;
        });
        DbgLog().Write(u"PrintWindowThread started = %ld.\n", m_hPrintThread ? 1L : 0L);
    }
    const std::u16string& name = entry::TheApp().FriendlyName();
    DbgLog().Write(u"m_CqvmLog Increment PrintThisWindowClickNum GetFriendlyName = \"%s\".\n", name);
    entry::TheApp().UsageLog().Increment(static_cast<int32_t>(usagelog::LogKind::Detail),
                                         usagelog::PrintThisWindowClickNum, name.c_str());
    DbgLog().Write(u"exit CHTMLBrowseDialogDlg::OnPrintWindowOwn.\n");
    return 0;
}

// The pointer is null until the first print, so it is tested before use.
bool CPrintWindowWorker::IsRunning() const { return m_hPrintThread && m_hPrintThread->IsRunning(); }

win::DWORD CPrintWindowWorker::Wait(win::DWORD timeoutMs) {
    if (!IsRunning()) return WAIT_OBJECT_0;
    // The pointer is known to be set here because IsRunning was true. A result other than
    // WAIT_OBJECT_0 is passed on unchanged, with the thread still held.
    const win::DWORD result = WaitForFdServingMessages(m_hPrintThread->EndFd(), timeoutMs);
    // The end descriptor only woke this wait; the thread's own answer orders what the
    // print job wrote before what the caller reads next.
    return result == WAIT_OBJECT_0 ? m_hPrintThread->Wait(0) : result;
}

}  // namespace inkpopup
