// Driver information of one printer: the spooler's records, the driver information file
// (the driver's data file whose name contains ".VIF") and the SA data file it names, plus
// three small probes of the environment that several dialogs share.
//
// Every lookup is self-contained: it opens the printer, reads what it needs, closes the
// printer and answers. A missing printer, driver, file, section or key is never an error;
// it gives the documented default. Paths are joined with "/"; a file name without a
// separator is relative to the driver directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/spooler/spooler.h"
#include "platform/wintypes/wintypes.h"

namespace inkpopup::printer {

// Sections and keys of the driver information file.
inline constexpr char16_t kDriverInfoSection[] = u"User Mode Printer Driver Information";
inline constexpr char16_t kCommonDrvInfoSection[] = u"CommonDrvInfo";
inline constexpr char16_t kInvitationSection[] = u"Invitation";

// One opened printer. The lookup that opens it closes it before answering; the handle
// also closes itself when the holder goes away, so an early return never leaks it.
class CSF {
public:
    CSF() = default;
    virtual ~CSF() = default;
    CSF(const CSF&) = delete;
    CSF& operator=(const CSF&) = delete;

    bool IsOpen() const { return m_hPrinter.IsOpen(); }
    void ClosePrinter() {
        if (m_hPrinter.IsOpen()) m_hPrinter.Close();
    }

    platform::spooler::PrinterHandle m_hPrinter;
};

// Opens the printer for use; false for an empty name (the spooler is not asked) or an
// unknown printer.
bool OpenPrinterHandle(std::u16string_view printerName, CSF& sf);

// Fields of the level-2 printer record; empty or 0 when it cannot be read.
std::u16string GetDriverName(const CSF& sf);
std::u16string GetPortName(const CSF& sf);
uint32_t GetPrinterAttributes(const CSF& sf);

// The main driver file's folder (the path cut before its last "/"); empty when the path
// has no separator or the record cannot be read.
std::u16string GetDriverDirectory(const CSF& sf);
// The driver information file: the level-3 record's data file when its upper-cased name
// contains ".VIF" (joined to the driver directory when it has no separator), else empty.
std::u16string GetDriverInfoFile(const CSF& sf, std::u16string_view driverDirectory);
// "ModelNameI", else "ModelName" of "CommonDrvInfo", else "DeviceName" of the section
// named by the driver; empty when none has a value.
std::u16string GetModelName(std::u16string_view driverInfoFile, std::u16string_view driverDirectory,
                            std::u16string_view driverName);

// The same for a printer by name, opened and closed for the question; empty when it
// cannot be opened.
std::u16string DriverNameOfPrinter(std::u16string_view printerName);
std::u16string ModelNameOfPrinter(std::u16string_view printerName);
// "inv" of section "Invitation" of the driver information file (at most 127 characters).
std::u16string GetInvitationFileName(std::u16string_view driverInfoFile, std::u16string_view driverDirectory);

// Lookups by friendly name.
// The SA data file's full path ("SADatI", else "SADat", in the driver directory), or empty.
std::u16string GetSADatFile(std::u16string_view printerName);
// The printer library's full path ("PRNDLL" of the model section), or empty. The file
// itself is not looked at.
std::u16string GetPrnDllPath(std::u16string_view printerName);
// "InkInitNum" + 1 (the gauge's step count), or `defaultValue`.
int GetInkInitNum(std::u16string_view printerName, int defaultValue);
// "SOBunnerWidth" and "SOBunnerHeight" (0 when missing). Both outputs are written once the
// model name and the SA data file are known; otherwise they are left as they were.
void GetBannerSize(std::u16string_view printerName, int& width, int& height);
// "CsicKind" (0 when anything is missing); 1 asks the printer for its cartridge codes.
int GetCsicKind(std::u16string_view printerName);

// Environment probes.
// The folder of the file that holds this code (the module, or a test program).
std::u16string GetModuleDirectory();
// Whether the machine is online (asked twice before answering no).
bool IsInternetConnected();
// True when the window's extended style asks for right-to-left reading, or when the text
// holds a right-to-left character. Sets `rightToLeftLayout` to the answer.
bool IsRightToLeft(win::HWND window, const char16_t* text);

// Process-wide: the last answer of IsRightToLeft. Written by the dialog thread only; the
// owner-drawn captions read it.
extern bool rightToLeftLayout;

}  // namespace inkpopup::printer
