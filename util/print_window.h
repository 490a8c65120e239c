// Window printing: the "Print this window" command of the ink reminder dialog.
// The user chooses a printer in the print dialog (platform/print/print.h) and the dialog
// window, as it looks on the screen, is printed on one page at its physical screen size,
// enlarged to a fixed box, or scaled into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/kernel/thread.h"
#include "platform/ui/ui.h"

namespace inkpopup {

// The ink reminder dialog's print command, sent by the "Print this window"
// link with both parameters 0.
inline constexpr win::UINT WM_OWN_PRINTWINDOW = win::WM_USER + 1;

// The page box in millimetres: 80 x 130 when compact, otherwise 90 x 140.
inline constexpr double kPrintBoxWidthMm = 90.0;
inline constexpr double kPrintBoxHeightMm = 140.0;
inline constexpr double kPrintCompactBoxWidthMm = 80.0;
inline constexpr double kPrintCompactBoxHeightMm = 130.0;
inline constexpr double kPrintMarginMm = 5.0;
inline constexpr char16_t kPrintTitleFace[] = u"Arial";

// Where RenderWindow puts the picture on the page (printer dots) and which part of the
// picture it takes (picture pixels, counted from the top-left).
struct PrintLayout {
    double scaleX = 0.0;  // sX, sY of the algorithm: printer dots per picture pixel
    double scaleY = 0.0;
    int x0 = 0;  // origin of the picture area (the 5 mm margin when fitted into the box)
    int y0 = 0;
    bool titleLine = false;  // the printer name is printed in place of the title bar
    int titleFontHeight = 0;  // cell height of the title line's font
    int titleY = 0;           // top of the title line (its left is 0)
    win::RECT dest;           // destination rectangle of the stretch
    win::RECT source;         // source rectangle in the picture
};

// The arithmetic of RenderWindow steps 7 to 10, for a picture of bw x bh pixels taken from
// a device of screenDpi and a printer of printerDpi, with the title bar height C when the
// title line replaces the captured title bar (newTitle). Products are truncated towards
// zero when they become dot counts.
PrintLayout ComputePrintLayout(int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY, int bw, int bh,
                               bool fitToBox, bool compact, bool newTitle, int captionHeight);

class CPrintWindowMyself {
public:
    // fitToBox: display types 30 and 40; compact: display type 20.
    CPrintWindowMyself(std::u16string printerName, int32_t fitToBox, int32_t compact);
    virtual ~CPrintWindowMyself() = default;
    CPrintWindowMyself(const CPrintWindowMyself&) = delete;
    CPrintWindowMyself& operator=(const CPrintWindowMyself&) = delete;

    // Shows the print dialog owned by the window and, when the user chooses to print,
    // prints the window on one page of a document named after the window's title. Always
    // 0; nothing is printed when the window is null, the dialog is cancelled or fails, or
    // no printer device context results.
    int PrintWindowImage(win::HWND window);
    // Draws the window on the current page of the printer context: 1 when the picture was
    // drawn, 0 otherwise (nothing happens when either is missing).
    int RenderWindow(win::HWND window, win::HDC printer);
    // A packed device-independent bitmap (header, colour table, pixels) of a device
    // bitmap, allocated with std::malloc (the process heap here); the caller frees it with
    // std::free. Null when the pixels cannot be fetched.
    win::BITMAPINFO* CaptureToDib(win::HPALETTE palette, win::HBITMAP bitmap);

    const std::u16string& PrinterName() const { return m_csPrinterName; }
    int32_t FitToBox() const { return m_bFitToBox; }
    int32_t Compact() const { return m_bCompact; }

private:
    std::u16string m_csPrinterName;
    int32_t m_bFitToBox = 0;
    int32_t m_bCompact = 0;
};

// The dialog's print worker (its thread handle member): at most one runs at a time, and
// while it runs the dialog refuses to close.
class CPrintWindowWorker {
public:
    CPrintWindowWorker() = default;
    virtual ~CPrintWindowWorker() = default;
    CPrintWindowWorker(const CPrintWindowWorker&) = delete;
    CPrintWindowWorker& operator=(const CPrintWindowWorker&) = delete;

    // WM_OWN_PRINTWINDOW of the dialog, on the dialog's thread: starts the worker unless it
    // runs, then counts PrintThisWindowClickNum in the usage counter log. The worker prints
    // the dialog for the application object's friendly name, fitted into the box for
    // display types 30 and 40, compact for display type 20. Answers 0.
    win::LRESULT OnPrintWindow(win::HWND dialog, int displayType);
    // Whether the worker runs (its handle is cleared when it ends).
    bool IsRunning() const;
    // Waits up to timeoutMs for the worker to end, serving messages sent to this thread;
    // WAIT_OBJECT_0 when it is not running (any more), else WAIT_TIMEOUT.
    win::DWORD Wait(win::DWORD timeoutMs);

private:
    std::unique_ptr<platform::kernel::Thread> m_hPrintThread;
};

}  // namespace inkpopup
