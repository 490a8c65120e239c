// The exported functions: argument rules, narrow-to-wide conversion, trace lines and the
// order of steps. The work itself is done by the operations of entry/operations.h.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "entry/dbglog.h"
#include "entry/operations.h"
#include "inkpopup/inkpopup.h"
#include "platform/com/com.h"
#include "platform/text/text.h"
#include "util/cache_path.h"
#include "util/delete_folder.h"

namespace {

using namespace inkpopup;
namespace com = platform::com;

// A narrow argument in the ANSI code page as a wide string that lives until the export
// returns. Null, empty or unconvertible text gives a null pointer.
class WideArgument {
public:
    explicit WideArgument(const char* narrow) noexcept {
        if (!narrow || !*narrow) return;
        try {
            auto converted = text::FromAnsi(narrow);
            if (!converted) return;
            value_ = std::move(*converted);
            valid_ = true;
        } catch (...) {
            // No memory for the wide copy: the argument counts as missing.
        }
    }
    const char16_t* get() const { return valid_ ? value_.c_str() : nullptr; }

private:
    std::u16string value_;
    bool valid_ = false;
};

// No error crosses the module boundary: whatever escapes the work of an export (an
// allocation that fails, above all) ends the call with the export's failure answer.
template <class F>
auto Guarded(decltype(std::declval<F>()()) failure, F&& work) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

std::u16string ModeTextOf(const PopupRequest* request) {
    return request->ViewType ? std::u16string(request->ViewType) : std::u16string();
}

// The ink popup common to the FY07 and FY09 forms; `generation` names it in the trace.
int32_t InkPopup(const char16_t* generation, const char16_t* friendlyName, const char16_t* bitmapResource,
                 const char16_t* stringResource, const PopupRequest* request, int32_t readInkCodes,
                 int32_t reserved, const std::u16string& stringFile, bool writeUsageLog) {
    DbgLog().Write(u"enter %sBrisvoPopup.\n", generation);
    if (!friendlyName || !bitmapResource || !stringResource || !request) {
        DbgLog().Write(u"exit %sBrisvoPopup. (-3)\n", generation);
        return -3;
    }
    const std::u16string name(friendlyName);
    const std::u16string mode = ModeTextOf(request);
    if (!entry::CheckInkPopupInstance(mode, name)) {
        DbgLog().Write(u"exit %sBrisvoPopup. (-2)\n", generation);
        return -2;
    }
    entry::SetCurrentMode(text::ToUpper(mode));

    // Step 5 begins with the common controls and ActiveX hosting: the window system has
    // its standard controls built in; hosting the browser control means putting windows
    // on the screen (GTK with WebKit) when a display can be opened.
    entry::PrepareControlHosting();
    int32_t result = -1;
    if (com::CoInitialize() >= 0) {
        com::HRESULT ole = com::OleInitialize();
        if (ole == com::S_OK) {
            // Guarded here too, so the runtime is released whatever happens inside.
            result = Guarded(-1, [&] {
                return entry::BeginPopupContext(stringResource, bitmapResource, name, stringFile)
                           ? entry::RunInkReminderDialog(request, readInkCodes, reserved)
                           : -1;
            });
            Guarded(0, [] {
                entry::EndPopupContext();
                return 0;
            });
            com::OleUninitialize();
        } else if (ole == com::S_FALSE) {
            // The host's thread had the OLE layer already: refused, but its own
            // initialisation count is left as it was.
            com::OleUninitialize();
        }
        com::CoUninitialize();
    }
    entry::EndControlHosting();
    entry::EndInkPopupInstance();
    entry::ClearCurrentMode();
    DbgLog().Write(u"exit %sBrisvoPopup. (%ld)\n", generation, result);
    if (writeUsageLog) {
        DbgLog().Write(u"WriteQvmLogFile = \"%s\".\n", u"");
        entry::WriteUsageLog();
    }
    return result;
}

// The maintenance popups' common frame; `runDialog` builds, sets up and runs the dialog.
// `hasWpbParam` marks the FY11 form, which traces its WPB parameter (null as "(null)",
// as the C runtime prints it) after the three names.
template <class RunDialog>
int32_t MaintenancePopup(const char16_t* generation, const char16_t* friendlyName, const char16_t* bitmapResource,
                         const char16_t* stringResource, bool hasWpbParam, const char16_t* wpbParam,
                         const char16_t* stringFile, RunDialog runDialog) {
    DbgLog().Write(u"enter %sBrisvoMaintenancePopUp.\n", generation);
    if (!friendlyName || !bitmapResource || !stringResource) {
        DbgLog().Write(u"exit %sBrisvoMaintenancePopUp. (-3)\n", generation);
        return -3;
    }
    DbgLog().Write(u"FriendlyName(\"%s\").\n", friendlyName);
    DbgLog().Write(u"BitmapResrcName(\"%s\").\n", bitmapResource);
    DbgLog().Write(u"StringResrcName(\"%s\").\n", stringResource);
    if (hasWpbParam) DbgLog().Write(u"WPBParam(\"%s\").\n", wpbParam);

    entry::PrepareControlHosting();  // as in InkPopup
    int32_t result = -1;
    if (com::CoInitialize() >= 0) {
        result = Guarded(-1, [&] {
            return entry::BeginPopupContext(stringResource, bitmapResource, friendlyName, text::FromPtr(stringFile))
                       ? runDialog()
                       : -1;
        });
        Guarded(0, [] {
            entry::EndPopupContext();
            return 0;
        });
        com::CoUninitialize();
    }
    entry::EndControlHosting();
    DbgLog().Write(u"exit %sBrisvoMaintenancePopUp. (%ld)\n", generation, result);
    return result;
}

// The page cache removal of FY07BrisvoDeleteCashW.
int32_t DeleteCache(const char16_t* lpszCacheName) {
    DbgLog().Write(u"enter FY07BrisvoDeleteCash(\"%s\").\n", lpszCacheName);
    if (!lpszCacheName) {
        DbgLog().Write(u"leave FY07BrisvoDeleteCash() - -3.\n");
        return -3;
    }
    int32_t result = -1;
    const std::u16string name(lpszCacheName);
    // The name is the last component of the folder to remove: a name that could reach
    // outside the cache tree (a separator, "." or "..") removes nothing, and neither does an
    // empty one, whose path is the folder of every printer's cache and the trace file.
    std::u16string folder = IsPlainFolderName(name) ? NavigateHistoryPath(name) : std::u16string();
    DbgLog().Write(u"csNavigateHistory - \"%s\".\n", folder);
    if (!name.empty() && !folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(text::ToUtf8(folder)), ec)) {
            result = 0;
        } else {
            CDeleteFolder remover;
            result = remover.RemoveFolder(folder, 0) == 1 ? 0 : -2;
        }
    }
    DbgLog().Write(u"leave FY07BrisvoDeleteCash() - %ld.\n", result);
    return result;
}

}  // namespace

extern "C" {

int32_t FY07BrisvoPopupW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                         const char16_t* lpszStringResrcName, const PopupRequest* lpRequest) {
    return Guarded(-1, [&] {
        return InkPopup(u"FY07", lpszFriendlyName, lpszBitmapResrcName, lpszStringResrcName, lpRequest, 0, 0, u"",
                        false);
    });
}

int32_t FY07BrisvoPopupA(const char* lpszFriendlyName, const char* lpszBitmapResrcName,
                         const char* lpszStringResrcName, const PopupRequest* lpRequest) {
    WideArgument name(lpszFriendlyName), bitmaps(lpszBitmapResrcName), strings(lpszStringResrcName);
    return FY07BrisvoPopupW(name.get(), bitmaps.get(), strings.get(), lpRequest);
}

int32_t FY09BrisvoPopupW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                         const char16_t* lpszStringResrcName, const PopupRequest* lpRequest, int32_t bReadInkCodes,
                         int32_t nReserved, const char16_t* lpszStringFile) {
    return Guarded(-1, [&] {
        return InkPopup(u"FY09", lpszFriendlyName, lpszBitmapResrcName, lpszStringResrcName, lpRequest,
                        bReadInkCodes, nReserved, text::FromPtr(lpszStringFile), true);
    });
}

int32_t FY09BrisvoPopupA(const char* lpszFriendlyName, const char* lpszBitmapResrcName,
                         const char* lpszStringResrcName, const PopupRequest* lpRequest, int32_t bReadInkCodes,
                         int32_t nReserved) {
    WideArgument name(lpszFriendlyName), bitmaps(lpszBitmapResrcName), strings(lpszStringResrcName);
    return FY09BrisvoPopupW(name.get(), bitmaps.get(), strings.get(), lpRequest, bReadInkCodes, nReserved, u"");
}

void FY07BrisvoClose(void) {
    Guarded(0, [] {
        entry::CloseAllPopups();
        return 0;
    });
}

int32_t FY07BrisvoCloseExW(const char16_t* lpszFriendlyName) {
    if (!lpszFriendlyName) return -3;
    return Guarded(-1, [&] { return entry::ClosePopupOfPrinter(lpszFriendlyName); });
}

int32_t FY07BrisvoCloseExA(const char* lpszFriendlyName) {
    WideArgument name(lpszFriendlyName);
    if (!name.get()) return -3;
    return FY07BrisvoCloseExW(name.get());
}

int32_t FY07BrisvoDeleteCashW(const char16_t* lpszCacheName) {
    return Guarded(-1, [&] { return DeleteCache(lpszCacheName); });
}

int32_t FY07BrisvoDeleteCashA(const char* lpszCacheName) {
    WideArgument name(lpszCacheName);
    return FY07BrisvoDeleteCashW(name.get());
}

// The narrow forms of the two invitation questions are one entry point under two names.
int32_t FY08BrisvoIsAllowInvitationA(void) { return 0; }

int32_t FY08BrisvoIsAllowInvitationW(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                                     const char16_t* lpszModelID, const char16_t* /*lpSerialID*/,
                                     const void* /*lpReserved*/, int32_t nMode) {
    return Guarded(0, [&] { return entry::IsAllowInvitation(lpszFriendlyName, lpszDriverName, lpszModelID, nMode); });
}

int32_t FY08BrisvoIsInvitationTimerA(void) __attribute__((alias("FY08BrisvoIsAllowInvitationA")));

int32_t FY08BrisvoIsInvitationTimerW(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName) {
    return Guarded(0, [&] { return entry::InvitationTimer(lpszFriendlyName, lpszDriverName); });
}

int32_t FY09BrisvoMaintenancePopUpA(void) { return -1; }

int32_t FY09BrisvoMaintenancePopUpW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                    const char16_t* lpszStringResrcName, const char16_t* lpszStringFile) {
    return Guarded(-1, [&] {
        return MaintenancePopup(u"FY09", lpszFriendlyName, lpszBitmapResrcName, lpszStringResrcName, false, nullptr,
                                lpszStringFile, [&] { return entry::RunMaintenanceDialogFY09(lpszFriendlyName); });
    });
}

int32_t FY11BrisvoMaintenancePopUpW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                    const char16_t* lpszStringResrcName, const char16_t* lpszWPBParam,
                                    const char16_t* lpszStringFile) {
    return Guarded(-1, [&] {
        return MaintenancePopup(u"FY11", lpszFriendlyName, lpszBitmapResrcName, lpszStringResrcName, true,
                                lpszWPBParam, lpszStringFile, [&] {
                                    return entry::RunMaintenanceDialogFY11(lpszFriendlyName,
                                                                           text::FromPtr(lpszWPBParam));
                                });
    });
}

}  // extern "C"
