// The print service: choosing a printer in a print dialog and getting a printer device
// context for it (PrintDlgExW / PrintDlgW with PD_RETURNDC), as the window printing of the
// module (util/print_window.h) was written against.
//
// What "the print dialog" is depends on the print target, read on every call:
//   the environment variable INKPOPUP_PRINT_TARGET, else the machine setting
//   "print_target" (platform/core/root.h), else "auto".
//
//   pdf:<file>  no dialog: the call answers "print" at once with a device context over a
//               PDF file. The file appears when the document ends (EndDoc, then
//               DeletePrinterDC); until then it is written beside it as "<file>.part", and
//               a document that never ended leaves no file. An existing file is replaced;
//               a relative <file> lies below the sandbox root when INKPOPUP_ROOT is set.
//               Page: machine settings "print_paper" (a4 = 210 x 297 mm, the default, or
//               letter = 8.5 x 11 in) and "print_dpi" (dots per inch, default 600, 72 to
//               2400); the printable area is the whole sheet (no offsets).
//   cancel      no dialog: the user cancelled (PD_RESULT_CANCEL / FALSE with error 0).
//   none        no printer is installed: the call fails with PDERR_NODEFAULTPRN.
//   gtk         GTK's print dialog (GtkPrintUnixDialog: the CUPS printers and GTK's own
//               "Print to File"); fails with CDERR_INITIALIZATION when no X display is
//               open (the GTK presenter, platform/ui_gtk, opens it).
//   auto        gtk when a display is open, else none.
//   anything else counts as none, so a misspelt target never prints somewhere unexpected.
//
// The GTK dialog's page: the chosen printer's resolution (300 dpi when the settings have
// none), the paper less GTK's margins as the printable area, the margins as the physical
// offsets; device (0, 0) is the printable area's top-left corner, as on a printer.
//
// Printer device contexts are page contexts of the GDI (platform/gdi/gdi.h,
// CreatePageDC): device units are printer dots; StartDocW / StartPage / EndPage / EndDoc
// drive them. They are given back with DeletePrinterDC, which also delivers what was
// printed (closes the PDF file, or sends the GTK job to its printer and waits until it
// has been handed over). DeleteDC would leave the page surface and the job behind.
//
// Threads: any thread may call. The GTK dialog and the GTK job run on the thread that
// serves GLib's default main context (the UI thread that installed the GTK presenter):
// the work is carried there, and the caller waits in a message loop of its own, as a
// modal dialog does (on the UI thread that loop's wait serves GLib). A worker's call needs
// the UI thread to go on running its message loop meanwhile (a modal dialog loop does).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/wintypes/wintypes.h"

namespace inkpopup::platform::print {

using win::BOOL;
using win::DWORD;
using win::HDC;
using win::HINSTANCE;
using win::HWND;
using win::LPARAM;
using win::WORD;
using HRESULT = int32_t;
using HGLOBAL = void*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

// Print dialog flags (the ones of commdlg.h that mean something here).
constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_COLLATE = 0x00000010;
constexpr DWORD PD_PRINTTOFILE = 0x00000020;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr DWORD PD_NOCURRENTPAGE = 0x00800000;
constexpr DWORD START_PAGE_GENERAL = 0xFFFFFFFF;

// PRINTDLGEXW dwResultAction.
constexpr DWORD PD_RESULT_CANCEL = 0;
constexpr DWORD PD_RESULT_PRINT = 1;
constexpr DWORD PD_RESULT_APPLY = 2;

// CommDlgExtendedError answers (0: no error, or the user cancelled).
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;
constexpr DWORD PDERR_PRINTERNOTFOUND = 0x100B;
constexpr DWORD PDERR_NODEFAULTPRN = 0x1008;

struct PRINTPAGERANGE {
    DWORD nFromPage = 0;
    DWORD nToPage = 0;
};

// The records as commdlg.h has them. Device modes and device names are never handed out
// (hDevMode and hDevNames come back null): the choice travels in the device context.
struct PRINTDLGEXW {
    DWORD lStructSize = sizeof(PRINTDLGEXW);
    HWND hwndOwner = nullptr;
    HGLOBAL hDevMode = nullptr;
    HGLOBAL hDevNames = nullptr;
    HDC hDC = nullptr;
    DWORD Flags = 0;
    DWORD Flags2 = 0;
    DWORD ExclusionFlags = 0;
    DWORD nPageRanges = 0;
    DWORD nMaxPageRanges = 0;
    PRINTPAGERANGE* lpPageRanges = nullptr;
    DWORD nMinPage = 0;
    DWORD nMaxPage = 0;
    DWORD nCopies = 0;
    HINSTANCE hInstance = nullptr;
    const char16_t* lpPrintTemplateName = nullptr;
    void* lpCallback = nullptr;
    DWORD nPropertyPages = 0;
    void* lphPropertyPages = nullptr;
    DWORD nStartPage = 0;
    DWORD dwResultAction = 0;
};

struct PRINTDLGW {
    DWORD lStructSize = sizeof(PRINTDLGW);
    HWND hwndOwner = nullptr;
    HGLOBAL hDevMode = nullptr;
    HGLOBAL hDevNames = nullptr;
    HDC hDC = nullptr;
    DWORD Flags = 0;
    WORD nFromPage = 0;
    WORD nToPage = 0;
    WORD nMinPage = 0;
    WORD nMaxPage = 0;
    WORD nCopies = 0;
    HINSTANCE hInstance = nullptr;
    LPARAM lCustData = 0;
    void* lpfnPrintHook = nullptr;
    void* lpfnSetupHook = nullptr;
    const char16_t* lpPrintTemplateName = nullptr;
    const char16_t* lpSetupTemplateName = nullptr;
    HGLOBAL hPrintTemplate = nullptr;
    HGLOBAL hSetupTemplate = nullptr;
};

// The extended dialog. S_OK when the dialog ran: dwResultAction tells PD_RESULT_PRINT
// (hDC set when PD_RETURNDC was asked), PD_RESULT_CANCEL or PD_RESULT_APPLY; otherwise an
// error (E_INVALIDARG for a bad record or a null page-range buffer with nMaxPageRanges,
// E_HANDLE for an owner that is no window, E_FAIL with CommDlgExtendedError telling why).
// nCopies, the page ranges and PD_PAGENUMS come back as chosen.
HRESULT PrintDlgExW(PRINTDLGEXW* pd);
// The classic dialog: TRUE when the user chose to print (hDC set with PD_RETURNDC); FALSE
// when cancelled (CommDlgExtendedError 0) or failed (its error). The owner may be null.
BOOL PrintDlgW(PRINTDLGW* pd);
// The calling thread's error of its last print dialog call.
DWORD CommDlgExtendedError();

// Gives back a printer device context of PrintDlgExW / PrintDlgW. A document still open
// is abandoned (AbortDoc: nothing is delivered); an ended one is delivered. FALSE for a
// context the service did not make, or when delivering failed.
BOOL DeletePrinterDC(HDC dc);

// ---------------------------------------------------------------------------------------
// Targets (tests and diagnostics)

enum class TargetKind { Auto, Gtk, PdfFile, Cancel, None };
struct PrintTarget {
    TargetKind kind = TargetKind::Auto;
    std::filesystem::path file;  // PdfFile
};
// The target in force now (INKPOPUP_PRINT_TARGET, then "print_target"). An unreadable
// value counts as "none", so a misspelt target never prints somewhere unexpected.
PrintTarget CurrentTarget();
PrintTarget ParseTarget(const std::string& text);
// The page of the PDF file target (print_paper, print_dpi).
win::PageCaps PdfTargetCaps();
// The printer a context prints to ("PDF file <path>", or the GTK printer's name); empty
// for a context the service did not make.
std::u16string PrinterNameOf(HDC dc);

}  // namespace inkpopup::platform::print
