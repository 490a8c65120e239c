// What a browser host tells its dialog: one WM_NOTIFY per browser event, sent from
// control 17550 with a BrowserNotification as lParam, and the messages page clicks post.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

namespace inkpopup::browser {

using win::HWND;
using win::NMHDR;
using win::UINT;

// The control number of the browser window inside its dialog (also the placeholder's).
constexpr int IDC_BROWSER = 17550;
// The control number of the browser control's site inside the browser window.
constexpr int IDC_BROWSER_SITE = 0xE900;

enum BrowserNotifyCode : UINT {
    BeforeNavigate2 = 0,
    DocumentComplete = 1,
    DownloadBegin = 2,
    ProgressChange = 3,
    DownloadComplete = 4,
    NavigateComplete2 = 5,
    StatusTextChange = 6,
    TitleChange = 7,
    NavigateError = 8,
};

// Passed by address for the duration of the send; the receiver copies what it keeps.
// Members a code does not fill are empty or 0.
struct BrowserNotification {
    NMHDR hdr;
    std::u16string URL;                 // 0, 1, 5
    std::u16string frame;               // 0
    const uint8_t* post_data = nullptr;  // 0
    int32_t post_data_size = 0;          // 0
    std::u16string headers;             // 0
    int32_t progress = 0;                // 3
    int32_t progress_max = 0;            // 3
    std::u16string text;                // 6, 7
    uint32_t error = 0;                  // 8
};

// How clicks on a loaded banner page are treated.
enum ClickKind : int {
    ClickNone = 0,       // nothing posted, no sink attached
    ClickPromotion = 1,  // WM_USER+3, wParam 0, lParam 1
    ClickDefault = 2,    // WM_USER+8, wParam 0, lParam 0
    ClickBuyInk = 3,     // WM_USER+8, wParam 0, lParam 1
};

constexpr UINT WM_OWN_PROMOTIONWINDOW = win::WM_USER + 3;
constexpr UINT WM_OWN_BUYINK = win::WM_USER + 8;

// The dialog's ALIR display state as the browser reads it.
enum AlirState : int {
    AlirNone = 0,
    AlirDetected = 1,
    AlirResized = 2,
    AlirMaximized = 3,
};

}  // namespace inkpopup::browser
