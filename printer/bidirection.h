// One loaded printer library (the maker's library that talks to the printer), with a
// wrapper per entry point. A missing library or entry point gives the wrapper's fixed
// default instead of an error; entry points are looked up by name on every call.
//
// Each user makes its own object, loads, calls one or a few wrappers and unloads before
// returning to the host; the destructor unloads too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/loaded_library.h"
#include "platform/wintypes/wintypes.h"

namespace inkpopup::printer {

// The cartridge identification command: "ia" 01 00 00.
inline constexpr uint8_t kCartridgeCommand[] = {0x69, 0x61, 0x01, 0x00, 0x00};

class CBidirection {
public:
    CBidirection() = default;
    virtual ~CBidirection();
    CBidirection(const CBidirection&) = delete;
    CBidirection& operator=(const CBidirection&) = delete;

    // Loads the library that the printer's SA data file names. 1 when a file existed at the
    // path and was given to the loader (also when loading it failed: every wrapper then
    // answers its default); 0 when no path or no file, or when a library is already loaded
    // in this object (that one is kept).
    int BIDLoading(std::u16string_view printerName);
    // Unloads the library and drops the stored response. Safe to repeat.
    void BIDUnLoading();
    bool IsLoaded() const { return m_hLibrary.IsLoaded(); }

    // "PrGetD4CommandResponse": 1 when the printer answered with a non-empty response, which
    // is then kept (see Response()) until the next exchange or the unload. The library's
    // buffer always goes back to "PrReleasePrinterStatus" (or free()).
    int PrGetD4CommandResponse(std::u16string_view printerName, const uint8_t* command, int commandLength);
    // The kept response, exactly the bytes the library reported.
    const std::vector<uint8_t>& Response() const { return m_response; }
    int ResponseLength() const { return static_cast<int>(m_response.size()); }

    // "PrGetSerialID2" as it stands (no trace): nullopt when the entry point is missing.
    std::optional<int> PrGetSerialID2(std::u16string_view printerName, char* buffer, int* length, uint8_t* kind,
                                      int mode);

    // "PrGetModelIdByComminication": the model identifier, or empty.
    std::u16string PrGetModelIdByComminication(std::u16string_view printerName);

    // "PrIsAcceptPromotion2" with the mode, else "PrIsAcceptPromotion", else 0. Mode 1 from
    // the promotion window and the maintenance dialog, 2 from the invitation check.
    int PrIsAcceptPromotion(std::u16string_view printerName, int mode);
    int PrIsRetryPromotion(std::u16string_view printerName);           // default 0
    int PrResetPromotionCondition(std::u16string_view printerName);    // default 0
    int PrSetSerialData(std::u16string_view printerName);              // default 0

    // Dialogs of the library. Promotion: resets the promotion condition first; true only
    // when the dialog answered 1 (no library: false). Purchase: true when it answered 1,
    // and true when there is no library or entry point (the caller proceeds).
    bool PrVkPromoMsgDlg(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName);
    bool PrBuyInkMsgDlg(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName);
    bool PrBuyInkMsgDlgEx(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName, int flag);

    // The address the library builds for a URL code ("PrGetGoVornakUrl2"); empty when the
    // printer's driver, port or model is unknown or the library has no answer. `option`
    // may be null ("CLK=2" and the like).
    std::u16string PrGetGoVornakUrl2(std::u16string_view printerName, int urlCode, const char16_t* option);
    // The same, falling back to the caller-buffer variant "PrGetGoVornakUrl".
    std::u16string PrGetGoVornakUrl(std::u16string_view printerName, int urlCode, const char16_t* option);

private:
    void* Entry(const char* name) const;
    void DropResponse() { m_response.clear(); }
    std::u16string QueryUrl(std::u16string_view printerName, int urlCode, const char16_t* option, bool withFallback);

    LoadedLibrary m_hLibrary;
    std::vector<uint8_t> m_response;
};

// "PrGetREGION" of the printer's library, loaded for this one question: the region text,
// or empty.
std::u16string GetPrinterRegion(std::u16string_view printerName);

}  // namespace inkpopup::printer
