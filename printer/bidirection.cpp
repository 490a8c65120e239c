/*
 * Carries calls from the host into a printer library that is loaded at run time, and turns its
 * C-style answers into owned strings, byte vectors and flags. BIDLoading finds and loads the
 * library; after that each wrapper looks up its entry point by name, copies the printer name into
 * a terminated string, makes the call and falls back to a fixed default when the entry is missing.
 * The URL wrappers also gather driver, port and model names from the printer before asking. A D4
 * exchange leaves its reply in the object until the next exchange or the unload, so the reply must
 * be read before either. GetPrinterRegion stands apart and loads the library for itself.
 */
#include "printer/bidirection.h"

#include <cstdlib>
#include <new>

#include "entry/dbglog.h"
#include "printer/path_util.h"
#include "printer/printer_library_abi.h"
#include "printer/sf.h"

namespace inkpopup::printer {

namespace {

// Handles are traced as 32-bit numbers, as the library's own traces show them.
uint32_t HandleNumber(const void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

// A library's text: up to its terminator, never past `capacity` code units.
std::u16string BoundedText(const char16_t* s, size_t capacity) {
    if (!s) return {};
    // The limit is tested before the character is read, so a buffer filled to the brim without a
    // terminator is still handled: with a capacity of 4 and no zero among the 4 units, exactly 4
    // are copied.
    size_t n = 0;
    while (n < capacity && s[n] != u'\0') ++n;
    return std::u16string(s, n);
}

// For text the library allocated itself. No capacity bounds the scan, so the text must end in a
// zero unit; null gives an empty string.
std::u16string Terminated(const char16_t* s) {
    if (!s) return {};
    return std::u16string(s);
}

}  // namespace

// Covers callers that return early without unloading. After an explicit BIDUnLoading this runs it
// a second time, which only adds another trace line.
CBidirection::~CBidirection() { BIDUnLoading(); }

int CBidirection::BIDLoading(std::u16string_view printerName) {
    DbgLog().Write(u"CBidirection::BIDLoading(\"%s\").\n", printerName);
    if (IsLoaded()) return 0;
    const std::u16string path = GetPrnDllPath(printerName);
    if (path.empty() || !FileExists(path)) return 0;
    m_hLibrary.Load(path);  // a library that does not load behaves as if none were there
    return 1;
}

// The kept response is dropped together with the library, so Response() is empty afterwards and a
// reply from one library can't be taken for that of the next one loaded.
void CBidirection::BIDUnLoading() {
    DbgLog().Write(u"CBidirection::BIDUnLoading().\n");
    m_hLibrary.Unload();
    DropResponse();
}

// The result is untyped: each caller casts it to the function type that belongs to the name, and a
// wrong pairing would compile without complaint. The wrappers hold the pointer only in a local
// variable, so none of them keeps one across an unload.
void* CBidirection::Entry(const char* name) const { return m_hLibrary.Symbol(name); }

int CBidirection::PrGetD4CommandResponse(std::u16string_view printerName, const uint8_t* command, int commandLength) {
    // Dropped before anything can fail, so every path that returns 0 leaves an empty response and
    // not the one from an earlier exchange.
    DropResponse();
    if (printerName.empty()) return 0;
    const auto exchange = reinterpret_cast<abi::PrGetD4CommandResponseFn>(Entry("PrGetD4CommandResponse"));
    if (!exchange) return 0;

    // A string_view need not end in a zero unit, but the library expects a C string; the other
    // wrappers copy the name for the same reason.
    const std::u16string nameCopy(printerName);
    uint8_t* response = nullptr;
    int responseLength = 0;
    DbgLog().Write(u"before pfnPrGetD4CommandResponse(%s).\n", nameCopy);
    const int result = exchange(nameCopy.c_str(), command, commandLength, &response, &responseLength);
    DbgLog().Write(u"after pfnPrGetD4CommandResponse() = %ld.\n", result);

    int answer = 0;
    // All three conditions are needed: a result of 1 with a null buffer or a length of 0 still
    // counts as no answer.
    if (result == 1 && response && responseLength > 0) {
        try {
            m_response.assign(response, response + responseLength);
            DbgLog().DumpBytes(m_response.data(), static_cast<long>(m_response.size()));
            answer = 1;
        } catch (const std::bad_alloc&) {
            // Running out of memory is reported as no answer. The exception ends here so that
            // control still reaches the release of the library's buffer below.
            DropResponse();
        }
    }
    // Runs whatever the result was, since the library may hand out a buffer even with a failing
    // code. By now the bytes have been copied into m_response, so nothing refers to the buffer any
    // more.
    if (response) {
        if (const auto release = reinterpret_cast<abi::PrReleasePrinterStatusFn>(Entry("PrReleasePrinterStatus")))
            release(response);
        else
            std::free(response);
    }
    return answer;
}

std::optional<int> CBidirection::PrGetSerialID2(std::u16string_view printerName, char* buffer, int* length,
                                                uint8_t* kind, int mode) {
    const auto query = reinterpret_cast<abi::PrGetSerialID2Fn>(Entry("PrGetSerialID2"));
    // Keeps a missing entry point apart from any number the library itself may return, 0 included.
    if (!query) return std::nullopt;
    const std::u16string name(printerName);
    return query(name.c_str(), buffer, length, kind, mode);
}

std::u16string CBidirection::PrGetModelIdByComminication(std::u16string_view printerName) {
    const auto query = reinterpret_cast<abi::PrGetModelIdByComminicationFn>(Entry("PrGetModelIdByComminication"));
    if (!query) return {};
    constexpr int kCapacity = 256;
    // Zero-filled, so an answer shorter than the buffer is terminated even if the library writes
    // no terminator.
    std::u16string buffer(kCapacity, u'\0');
    int length = kCapacity;
    const std::u16string name(printerName);
    DbgLog().Write(u"before pfnPrGetModelIdByComminication(%s).\n", name);
    const int result = query(name.c_str(), buffer.data(), &length);
    DbgLog().Write(u"after pfnPrGetModelIdByComminication() = %ld.\n", result);
    std::u16string modelId;
    // The text ends at its terminator or at the 256th unit; the length the library reports back is
    // not used.
    if (result == 1) modelId = BoundedText(buffer.data(), kCapacity);
    DbgLog().Write(u"ModelID = \"%s\".\n", modelId);
    return modelId;
}

int CBidirection::PrIsAcceptPromotion(std::u16string_view printerName, int mode) {
    const std::u16string name(printerName);
    // The newer entry point decides alone when it exists: even a 0 from it is returned without
    // asking the older one. The older one takes no mode, so there the caller's mode has no effect.
    if (const auto accept2 = reinterpret_cast<abi::PrIsAcceptPromotion2Fn>(Entry("PrIsAcceptPromotion2"))) {
        DbgLog().Write(u"before pfnPrIsAcceptPromotion2(%s).\n", name);
        const int result = accept2(name.c_str(), mode);
        DbgLog().Write(u"after pfnPrIsAcceptPromotion2() = %ld.\n", result);
        return result;
    }
    if (const auto accept = reinterpret_cast<abi::PrPrinterQueryFn>(Entry("PrIsAcceptPromotion"))) {
        DbgLog().Write(u"before pfnPrIsAcceptPromotion(%s).\n", name);
        const int result = accept(name.c_str());
        DbgLog().Write(u"after pfnPrIsAcceptPromotion() = %ld.\n", result);
        return result;
    }
    return 0;
}

namespace {

// Shared path of the wrappers whose entry point takes just a printer name. `before` must have one
// place for the name and `after` one for the number; a null entry gives 0 and writes no trace.
int CallPrinterQuery(void* entry, std::u16string_view printerName, std::u16string_view before,
                     std::u16string_view after) {
    const auto query = reinterpret_cast<abi::PrPrinterQueryFn>(entry);
    if (!query) return 0;
    const std::u16string name(printerName);
    DbgLog().Write(before, name);
    const int result = query(name.c_str());
    DbgLog().Write(after, result);
    return result;
}

}  // namespace

int CBidirection::PrIsRetryPromotion(std::u16string_view printerName) {
    return CallPrinterQuery(Entry("PrIsRetryPromotion"), printerName, u"before pfnPrIsRetryPromotion(%s).\n",
                            u"after pfnPrIsRetryPromotion() = %ld.\n");
}

int CBidirection::PrResetPromotionCondition(std::u16string_view printerName) {
    return CallPrinterQuery(Entry("PrResetPromotionCondition"), printerName,
                            u"before pfnPrResetPromotionCondition(%s).\n",
                            u"after pfnPrResetPromotionCondition() = %ld.\n");
}

int CBidirection::PrSetSerialData(std::u16string_view printerName) {
    return CallPrinterQuery(Entry("PrSetSerialData"), printerName, u"before pfnPrSetSerialData(%s).\n",
                            u"after pfnPrSetSerialData() = %ld.\n");
}

bool CBidirection::PrVkPromoMsgDlg(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName) {
    // Done even if the library turns out to have no dialog; its result is ignored.
    PrResetPromotionCondition(printerName);
    const std::u16string name(printerName);
    int result = 2;  // no dialog: the caller does not proceed
    if (const auto dialog2 = reinterpret_cast<abi::PrOwnedDialogFn>(Entry("PrVkPromoMsgDlg2"))) {
        // The trace lists the name before the module, while the call itself takes the module
        // before the name.
        DbgLog().Write(u"before pfnPrVkPromoMsgDlg2(0x%08X, %s, 0x%08X).\n", HandleNumber(owner), name,
                       HandleNumber(resourceModule));
        result = dialog2(owner, resourceModule, name.c_str());
        DbgLog().Write(u"after pfnPrVkPromoMsgDlg2() = %ld.\n", result);
    } else if (const auto dialog = reinterpret_cast<abi::PrDialogFn>(Entry("PrVkPromoMsgDlg"))) {
        DbgLog().Write(u"before pfnPrVkPromoMsgDlg(%s, 0x%08X).\n", name, HandleNumber(resourceModule));
        // The older dialog has no parameter for an owner window, so `owner` is dropped here.
        result = dialog(resourceModule, name.c_str());
        DbgLog().Write(u"after pfnPrVkPromoMsgDlg() = %ld.\n", result);
    }
    return result == 1;
}

bool CBidirection::PrBuyInkMsgDlg(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName) {
    const std::u16string name(printerName);
    int result = 1;  // no dialog: proceed as if the user had confirmed
    if (const auto dialog2 = reinterpret_cast<abi::PrOwnedDialogFn>(Entry("PrBuyInkMsgDlg2"))) {
        DbgLog().Write(u"before pfnPrBuyInkMsgDlg2(0x%08X, %s, 0x%08X).\n", HandleNumber(owner), name,
                       HandleNumber(resourceModule));
        result = dialog2(owner, resourceModule, name.c_str());
        DbgLog().Write(u"after pfnPrBuyInkMsgDlg2() = %ld.\n", result);
    } else if (const auto dialog = reinterpret_cast<abi::PrDialogFn>(Entry("PrBuyInkMsgDlg"))) {
        DbgLog().Write(u"before pfnPrBuyInkMsgDlg(%s, 0x%08X).\n", name, HandleNumber(resourceModule));
        result = dialog(resourceModule, name.c_str());
        DbgLog().Write(u"after pfnPrBuyInkMsgDlg() = %ld.\n", result);
    }
    // Any answer other than 1 counts as a refusal; only a missing dialog keeps the preset 1 and so
    // gives true.
    return result == 1;
}

// Looks only for the two Ex entry points. A library that has just the plain purchase dialogs shows
// nothing here, and the result is true.
bool CBidirection::PrBuyInkMsgDlgEx(win::HWND owner, win::HINSTANCE resourceModule, std::u16string_view printerName,
                                    int flag) {
    const std::u16string name(printerName);
    int result = 1;
    if (const auto dialog2 = reinterpret_cast<abi::PrOwnedDialogExFn>(Entry("PrBuyInkMsgDlg2Ex"))) {
        DbgLog().Write(u"before pfnPrBuyInkMsgDlg2Ex(0x%08X, %s, 0x%08X, %d).\n", HandleNumber(owner), name,
                       HandleNumber(resourceModule), flag);
        result = dialog2(owner, resourceModule, name.c_str(), flag);
        DbgLog().Write(u"after pfnPrBuyInkMsgDlg2Ex() = %ld.\n", result);
    } else if (const auto dialog = reinterpret_cast<abi::PrDialogExFn>(Entry("PrBuyInkMsgDlgEx"))) {
        DbgLog().Write(u"before pfnPrBuyInkMsgDlgEx(%s, 0x%08X, %d).\n", name, HandleNumber(resourceModule), flag);
        result = dialog(resourceModule, name.c_str(), flag);
        DbgLog().Write(u"after pfnPrBuyInkMsgDlgEx() = %ld.\n", result);
    }
    return result == 1;
}

std::u16string CBidirection::PrGetGoVornakUrl2(std::u16string_view printerName, int urlCode, const char16_t* option) {
    return QueryUrl(printerName, urlCode, option, false);
}

std::u16string CBidirection::PrGetGoVornakUrl(std::u16string_view printerName, int urlCode, const char16_t* option) {
    return QueryUrl(printerName, urlCode, option, true);
}

// Common body of both URL wrappers; `withFallback` alone decides whether the older caller-buffer
// entry point may be tried.
std::u16string CBidirection::QueryUrl(std::u16string_view printerName, int urlCode, const char16_t* option,
                                      bool withFallback) {
    if (!IsLoaded()) return {};
    std::u16string driverName, portName, driverDirectory, driverInfoFile;
    {
        // The handle is needed only while the names are read, and it is closed before the library
        // is called. If the printer can't be opened the names stay empty and the check below ends
        // the query.
        CSF sf;
        if (OpenPrinterHandle(printerName, sf)) {
            driverName = GetDriverName(sf);
            portName = GetPortName(sf);
            driverDirectory = GetDriverDirectory(sf);
            driverInfoFile = GetDriverInfoFile(sf, driverDirectory);
            sf.ClosePrinter();
        }
    }
    const std::u16string modelName = GetModelName(driverInfoFile, driverDirectory, driverName);
    if (driverName.empty() || portName.empty() || modelName.empty()) return {};
    const std::u16string name(printerName);

    // If this entry point exists its answer is final: a failure gives an empty string and does not
    // lead on to the older variant, even with fallback allowed.
    if (const auto query2 = reinterpret_cast<abi::PrGetGoVornakUrl2Fn>(Entry("PrGetGoVornakUrl2"))) {
        const auto release = reinterpret_cast<abi::PrGoVornakUrlFreeFn>(Entry("PrGoVornakUrlFree"));
        int length = 0;
        char16_t* url = nullptr;
        const int result = query2(name.c_str(), driverName.c_str(), portName.c_str(), modelName.c_str(), urlCode,
                                  option, &length, &url);
        // Success is 0 for the URL entry points, unlike the 1 used by the others. The text is
        // copied before the library's string is released in the next step.
        std::u16string answer = result == 0 ? Terminated(url) : std::u16string();
        if (release && url) release(url);
        return answer;
    }
    if (!withFallback) return {};
    const auto query = reinterpret_cast<abi::PrGetGoVornakUrlFn>(Entry("PrGetGoVornakUrl"));
    if (!query) return {};
    int length = 0;
    // A first call with a null buffer only asks for the length; its return value is ignored and a
    // length of 0 or less ends the query.
    query(name.c_str(), driverName.c_str(), portName.c_str(), modelName.c_str(), urlCode, option, &length, nullptr);
    if (length <= 0) return {};
    try {
        // length + 1 bytes as the library asked, plus a terminator of our own.
        const size_t units = (static_cast<size_t>(length) + 1 + 1) / 2 + 1;
        // For a length of 10 this is 12 / 2 + 1 = 7 units: 6 hold the 11 bytes asked for, rounded
        // up, and the last stays zero. The read below stops at units - 1, here 6.
        std::u16string buffer(units, u'\0');
        const int result = query(name.c_str(), driverName.c_str(), portName.c_str(), modelName.c_str(), urlCode,
                                 option, &length, buffer.data());
        return result == 0 ? BoundedText(buffer.data(), units - 1) : std::u16string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string GetPrinterRegion(std::u16string_view printerName) {
    const std::u16string path = GetPrnDllPath(printerName);
    DbgLog().Write(u"ProcedureName = \"%s\"\n", path);
    if (path.empty() || !FileExists(path)) return {};
    LoadedLibrary library;
    if (!library.Load(path)) return {};
    const auto query = library.Find<abi::PrGetREGIONFn>("PrGetREGION");
    if (!query) return {};
    const std::u16string name(printerName);
    int size = 0;
    // Sizing call: with no buffer given, the library sets `size` in bytes.
    query(name.c_str(), nullptr, &size);
    // A single byte can't hold even one UTF-16 unit, so there is no text to fetch.
    if (size <= 1) return {};
    std::u16string region;
    try {
        // A size of 8 gives 5 units, of which at most 4 are read back. An odd size of 5 gives 3
        // units, or 6 bytes, so the block is still large enough.
        const size_t units = static_cast<size_t>(size) / 2 + 1;  // size bytes, and a terminator
        std::u16string block(units, u'\0');
        if (query(name.c_str(), block.data(), &size) == 1) {
            region = BoundedText(block.data(), units - 1);
            DbgLog().Write(u"Region = \"%s\"\n", region);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return region;
}

}  // namespace inkpopup::printer
