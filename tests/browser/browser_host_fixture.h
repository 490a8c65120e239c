// A dialog-like parent window with the browser placeholder 17550, recording every
// notification the browser sends and every message it posts; the browser control is the
// scripted double.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_notification.h"
#include "entry/dbglog.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "scripted_browser.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

// The addresses handed to the user's browser while it lives (none is opened for real).
class OpenedAddresses {
public:
    OpenedAddresses() {
        platform::shell::SetOpenHook([this](std::u16string_view address) {
            addresses.emplace_back(address);
            return intptr_t{42};
        });
    }
    ~OpenedAddresses() { platform::shell::SetOpenHook(nullptr); }
    OpenedAddresses(const OpenedAddresses&) = delete;
    OpenedAddresses& operator=(const OpenedAddresses&) = delete;

    std::vector<std::u16string> addresses;
};

// New-window addresses and whether the user's browser gets them.
struct NewWindowCase {
    const char16_t* url;
    bool opens;
};
inline const std::vector<NewWindowCase> kNewWindowCases = {
    {u"https://vornak.test/shop", true}, {u"HTTP://vornak.test/alir", true}, {u"file:///etc/passwd", false},
    {u"javascript:alert(1)", false},     {u"mailto:ink@vornak.test", false}, {u"", false}};

// A copy of one notification as the parent received it.
struct ReceivedNotification {
    win::HWND from = nullptr;
    uintptr_t id = 0;
    uint32_t code = 0;
    std::u16string url, frame, headers, text;
    std::vector<uint8_t> postData;
    int32_t postDataSize = 0;
    int32_t progress = 0, progressMax = 0;
    uint32_t error = 0;
};

struct PostedMessage {
    win::UINT message = 0;
    win::WPARAM wParam = 0;
    win::LPARAM lParam = 0;
};

class ParentWindow {
public:
    ParentWindow();
    ~ParentWindow();
    win::HWND hwnd() const { return hwnd_; }
    // Dispatches what is queued for this thread (posted clicks).
    void Pump();
    std::vector<uint32_t> Codes() const;

    std::vector<ReceivedNotification> notifications;
    std::vector<PostedMessage> posted;  // WM_USER .. WM_APP - 1
    std::vector<PostedMessage> input;   // keys and left button presses
    win::LRESULT answer = 0;  // what the parent answers to every notification
    // When set, every notification also posts kNotified (wParam: its code), so a plain
    // GetMessage loop wakes for it.
    bool postOnNotify = false;
    static constexpr win::UINT kNotified = win::WM_APP + 1;

private:
    static win::LRESULT Proc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    win::HWND hwnd_ = nullptr;
};

class BrowserHostTest : public SandboxTest {
protected:
    void TearDown() override { ResetDbgLog(); }

    // Switches the trace on for this sandbox.
    void TraceOn() {
        platform::registry::Key key;
        platform::registry::Key::Create(platform::registry::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3",
                                        platform::registry::KEY_ALL_ACCESS, key);
        key.WriteDword(u"log", 1);
        ResetDbgLog();
    }
    std::string Trace() const { return ReadFile(text::ToUtf8(DbgLog().Path())); }
    static std::string Line(const std::string& line) { return line + "\r\n"; }

    ScopedScriptedFactory factory_;
    ParentWindow parent_;
};

}  // namespace inkpopup::testing
