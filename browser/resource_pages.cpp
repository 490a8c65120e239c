// Resource pages of the browser host: banner pages kept as HTML resources in the call's
// product resource modules, passed through two line-by-line template passes and written
// straight into the browser's document; the ALIR size hints of a loaded page; and the
// download of a page's source for the maintenance dialogs.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "browser/simple_browser.h"
#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/internet/internet.h"
#include "platform/kernel/wait.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "printer/sf.h"

namespace inkpopup::browser {

namespace pb = platform::browser;
namespace res = platform::resources;

namespace {

constexpr char16_t kDefaultBannerTitle[] = u"Low Ink Reminder banner";
constexpr std::u16string_view kTitleOpen = u"<TITLE>";
constexpr std::u16string_view kTitleClose = u"</TITLE>";
constexpr std::u16string_view kTextReference = u"<res:/#6/#";
constexpr std::u16string_view kModuleReference = u"res://";
// A page holding this text reference is shown without any click handling.
constexpr std::u16string_view kNoSinkReference = u"<res:/#6/#17530>";

constexpr int kMinimumAlirWidth = 575;
constexpr int kMinimumAlirHeight = 360;
constexpr size_t kSourceChunk = 1024;

// The marker comments of resource pages, in the order they are looked for.
struct PageMarker {
    std::u16string_view comment;
    ClickKind kind;
};
constexpr PageMarker kPageMarkers[] = {
    {u"<!-- VornakPromotion -->", ClickPromotion},
    {u"<!-- Not BuyVornakInk -->", ClickNone},
    {u"<!-- BuyVornakInk2 -->", ClickBuyInk},
};

bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string TrimWhiteSpace(std::u16string_view s) {
    size_t first = 0, last = s.size();
    while (first < last && IsWhiteSpace(s[first])) ++first;
    while (last > first && IsWhiteSpace(s[last - 1])) --last;
    return std::u16string(s.substr(first, last - first));
}

// The banner title and the modules' paths become part of the page's markup: escaped, they
// read back as written and cannot open or close an element or an attribute.
std::u16string EscapeHtml(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&#39;"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

// Between two looks at the ready state of a control that has no document yet: the
// thread's sent messages, its timers and the browser's own events (which arrive through
// the same wait) are served for `ms`, so the control can get on with its navigation.
// Posted messages stay queued for the thread's message loop: the page change that waits
// here is still under way. False when the thread was asked to quit (the request is put
// back for the loop outside).
constexpr win::UINT kReadyStatePollMs = 500;
bool WaitServingTheThread(win::UINT ms) {
    const win::UINT_PTR timer = win::SetTimer(nullptr, 0, ms, nullptr);
    if (!timer) {
        platform::kernel::Sleep(ms);
        return true;
    }
    bool quit = false;
    for (;;) {
        win::MSG msg;
        if (!win::GetMessageW(&msg, nullptr, win::WM_TIMER, win::WM_TIMER)) {
            win::PostQuitMessage(static_cast<int>(msg.wParam));
            quit = true;
            break;
        }
        if (msg.hwnd == nullptr && msg.wParam == timer) break;
        win::DispatchMessageW(&msg);
    }
    win::KillTimer(nullptr, timer);
    return !quit;
}

// The page's lines: each ends after a line feed or a character 26 (kept in the line), and
// the last one at the end of the text.
template <class F>
void ForEachLine(std::u16string_view text, F&& visit) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\x1A') {
            visit(std::u16string(text.substr(start, i + 1 - start)));
            start = i + 1;
        }
    }
    if (start < text.size()) visit(std::u16string(text.substr(start)));
}

// The value of the leading decimal digits (none gives 0); nullopt when it exceeds limit.
std::optional<int64_t> LeadingDecimal(std::u16string_view s, int64_t limit) {
    int64_t value = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        if (value > limit) return std::nullopt;
    }
    return value;
}

// Bytes the ANSI code page cannot take are not dropped with the rest of the text: the
// lines that convert keep their text and the others keep their ASCII characters, the
// rest shown as U+FFFD (as the system conversion replaces what it cannot map).
std::u16string DecodeAnsi(std::string_view bytes) {
    if (auto whole = text::FromAnsi(bytes)) return *whole;
    std::u16string out;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        const size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(start, stop - start);
        if (auto converted = text::FromAnsi(line)) {
            out += *converted;
        } else {
            for (char c : line) {
                const auto b = static_cast<unsigned char>(c);
                out.push_back(b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD');
            }
        }
        start = stop;
    }
    return out;
}

// `count` UTF-16LE code units starting at code unit `first`.
std::u16string Utf16Units(std::span<const uint8_t> bytes, size_t first, size_t count) {
    std::u16string out(count, u'\0');
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * (first + i);
        out[i] = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    return out;
}

bool StartsWithByteOrderMark(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// A resource page's text: UTF-16LE with a byte-order mark; UTF-16LE without one when it
// has at least 5 characters and begins with "<HTML" in any case; else the ANSI code page.
// Only the resource's own bytes are read; an odd last byte of UTF-16 text is not a
// character.
std::u16string DecodeResourcePage(std::span<const uint8_t> bytes) {
    const size_t units = bytes.size() / 2;
    if (StartsWithByteOrderMark(bytes)) return Utf16Units(bytes, 1, units - 1);
    if (units >= 5) {
        const std::u16string head = Utf16Units(bytes, 0, 5);
        if (head[0] == u'<' && text::EqualsNoCase(std::u16string_view(head).substr(1), u"HTML")) {
            return Utf16Units(bytes, 0, units);
        }
    }
    return DecodeAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The file path of a module handle as the res scheme matches it; empty for none.
std::u16string ModulePath(win::HINSTANCE module) {
    if (!module) return {};
    return text::FromUtf8(res::DataModulePath(module).string());
}

bool HoldsRcData(win::HINSTANCE module, uint16_t id) {
    return module && res::FindResource(module, res::ResourceId(res::RT_RCDATA), res::ResourceId(id)).has_value();
}

// An ALIR size hint, "ALIRW=" or "ALIRH=" and the number in double quotes: the value when
// the closing quote is there.
std::optional<int> ReadAlirSize(std::u16string_view comment, const char16_t* traceFormat) {
    std::u16string_view value = comment.substr(6);  // after "ALIRW=" / "ALIRH="
    value = value.substr(value.empty() ? 0 : 1);    // the opening quote
    const size_t close = value.find(u'"');
    DbgLog().Write(traceFormat, close == std::u16string_view::npos ? -1L : static_cast<long>(close));
    if (close == std::u16string_view::npos) return std::nullopt;
    // Larger numbers than a window can have are taken as the largest.
    return static_cast<int>(LeadingDecimal(value.substr(0, close), INT32_MAX).value_or(INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Showing a resource page
// ---------------------------------------------------------------------------------------
void CSimpleBrowser::NavigateResource(int resourceId) {
    DbgLog().Write(u"enter CSimpleBrowser::NavigateResource.\n");
    if (m_bNavigating == 1) {
        DbgLog().Write(u"exit CSimpleBrowser::NavigateResource - Processing Navigate.\n");
        return;
    }
    m_bNavigating = 1;
    if (resourceId == m_nViewResourceID) {
        DbgLog().Write(u"exit CSimpleBrowser::NavigateResource. - Same as view resource.\n");
        m_bNavigating = 0;
        return;
    }
    ClearDocument();
    if (!printer::IsInternetConnected()) {
        if (m_pWebBrowser) m_pWebBrowser->SetOffline(true);
        DbgLog().Write(u"It's OFFLINE.\n");
    }
    const entry::CK_R72MUVApp& app = entry::TheApp();
    BOOL found = NavigateResourceSub(resourceId, app.StringModule());
    if (!found) found = NavigateResourceSub(resourceId, app.BitmapModule());
    if (found) {
        m_nViewResourceID = resourceId;
    } else {
        ClearDocument();
    }
    DbgLog().Write(u"exit CSimpleBrowser::NavigateResource.\n");
    m_bNavigating = 0;
}

BOOL CSimpleBrowser::NavigateResourceSub(int resourceId, win::HINSTANCE module) {
    DbgLog().Write(u"enter CSimpleBrowser::NavigateResourceSub.\n");
    DbgLog().Write(u"resource_ID = %ld.\n", resourceId);
    BOOL result = 0;
    const auto bytes = m_pWebBrowser && module
                           ? res::FindResource(module, res::ResourceId(res::RT_HTML),
                                               res::ResourceId(static_cast<uint16_t>(resourceId)))
                           : std::nullopt;
    if (bytes) {
        result = 1;
        const std::u16string page = DecodeResourcePage(*bytes);
        if (!page.empty()) {
            const bool noSink = page.find(kNoSinkReference) != std::u16string::npos;
            const std::u16string html = MergeResourcePaths(ExpandResourceLines(page));
            WriteDocument(html);
            DbgLog().Write(u"resource_string = %s.\n", html);
            if (!IsDocumentSinkCurrent()) {
                ClickKind kind = ClickDefault;
                for (const PageMarker& marker : kPageMarkers) {
                    if (html.find(marker.comment) != std::u16string::npos) {
                        kind = marker.kind;
                        break;
                    }
                }
                if (kind != ClickNone && !noSink) ConnectDocumentSink(kind);
            }
        }
    }
    DbgLog().Write(u"exit CSimpleBrowser::NavigateResourceSub.\n");
    return result;
}

void CSimpleBrowser::ClearDocument() {
    if (!m_pWebBrowser) return;
    if (!GetDocument()) {
        // Dropped while a navigation of ours runs; then the wait only sees whatever the
        // control is doing on its own.
        Navigate(u"about:blank");
        constexpr int kPolls = 20;
        for (int poll = 0; poll < kPolls; ++poll) {
            const pb::ReadyState state = m_pWebBrowser->GetReadyState();
            if (state != pb::ReadyState::Uninitialized && state != pb::ReadyState::Loading) break;
            if (poll + 1 < kPolls && !WaitServingTheThread(kReadyStatePollMs)) break;
        }
        return;
    }
    DisconnectDocumentSink();
    m_pWebBrowser->CloseDocument();
    if (m_pWebBrowser->OpenDocument()) m_pWebBrowser->Refresh();
}

void CSimpleBrowser::WriteDocument(const std::u16string& html) {
    if (!m_pWebBrowser || html.empty() || !GetDocument()) return;
    m_pWebBrowser->WriteDocument(html);
}

// ---------------------------------------------------------------------------------------
// Template passes
// ---------------------------------------------------------------------------------------
std::u16string CSimpleBrowser::ExpandResourceLines(const std::u16string& html) {
    std::u16string result;
    result.reserve(html.size());
    ForEachLine(html, [&](std::u16string line) {
        // The title element: the default banner title in place of any other.
        const std::u16string upper = text::ToUpper(line);
        const size_t open = upper.find(kTitleOpen);
        const size_t close = upper.find(kTitleClose);
        if (open != std::u16string::npos && close != std::u16string::npos) {
            const size_t start = open + kTitleOpen.size();
            if (start < close) {
                const std::u16string old = TrimWhiteSpace(std::u16string_view(line).substr(start, close - start));
                // The title is plain text that the page's title is later compared with, so
                // it is written the way it reads back.
                const std::u16string title = EscapeHtml(GetDefaultBannerTitle());
                if (old != title) {
                    // The line starts anew with the element: what stood before it is dropped.
                    line = std::u16string(kTitleOpen) + title + line.substr(close);
                    DbgLog().Write(u"newtitle = \"%s\" (\"%s\").\n", line, old);
                }
            }
        }
        // The first text reference of the line: its text from the string file.
        const size_t reference = line.find(kTextReference);
        if (reference != std::u16string::npos) {
            const size_t keyStart = reference + kTextReference.size();
            const size_t keyEnd = line.find(u'>', keyStart);
            if (keyEnd != std::u16string::npos && keyEnd > keyStart) {
                const std::u16string found =
                    entry::TheApp().LoadStringByName(std::u16string_view(line).substr(keyStart, keyEnd - keyStart));
                // The string file's texts are the product's own markup (line breaks,
                // entities): they go into the page as written.
                if (!found.empty()) line = line.substr(0, reference) + found + line.substr(keyEnd + 1);
            }
        }
        result += line;
    });
    return result;
}

std::u16string CSimpleBrowser::MergeResourcePaths(const std::u16string& html) {
    const entry::CK_R72MUVApp& app = entry::TheApp();
    std::u16string result;
    result.reserve(html.size());
    ForEachLine(html, [&](std::u16string line) {
        const size_t at = line.find(kModuleReference);
        if (at == std::u16string::npos) {
            result += line;
            return;
        }
        const size_t wordStart = at + kModuleReference.size();
        const size_t slash = line.find(u'/', wordStart);
        const std::u16string word =
            line.substr(wordStart, slash == std::u16string::npos ? std::u16string::npos : slash - wordStart);
        DbgLog().Write(u"marge_id = \"%s\".\n", word);
        std::u16string path;
        if (text::EqualsNoCase(word, u"SBRISVOS")) {
            path = ModulePath(app.StringModule());
        } else if (text::EqualsNoCase(word, u"SBRISVOB")) {
            path = ModulePath(app.BitmapModule());
        } else if (text::EqualsNoCase(word, u"SBRISVO") && slash != std::u16string::npos) {
            // The resource number stands between the last "#" and the last double quote.
            const std::u16string_view rest = std::u16string_view(line).substr(slash);
            const size_t hash = rest.rfind(u'#');
            const size_t quote = rest.rfind(u'"');
            if (hash != std::u16string_view::npos && quote != std::u16string_view::npos && hash < quote) {
                // Resource numbers are 16-bit: a larger one names no resource.
                const auto id = LeadingDecimal(rest.substr(hash + 1, quote - hash - 1), UINT16_MAX);
                if (id && *id != 0) path = FindRcDataModulePath(static_cast<int>(*id));
            }
        }
        if (slash != std::u16string::npos && !path.empty()) {
            line = line.substr(0, at) + std::u16string(kModuleReference) + EscapeHtml(path) + line.substr(slash);
        }
        result += line;
    });
    return result;
}

std::u16string CSimpleBrowser::FindRcDataModulePath(int resourceId) {
    const entry::CK_R72MUVApp& app = entry::TheApp();
    const auto id = static_cast<uint16_t>(resourceId);
    if (HoldsRcData(app.StringModule(), id)) return ModulePath(app.StringModule());
    if (HoldsRcData(app.BitmapModule(), id)) return ModulePath(app.BitmapModule());
    return {};
}

std::u16string CSimpleBrowser::GetDefaultBannerTitle() {
    std::u16string title = entry::TheApp().LoadBannerTitleResource();
    return title.empty() ? std::u16string(kDefaultBannerTitle) : title;
}

// ---------------------------------------------------------------------------------------
// Readers of page markers
// ---------------------------------------------------------------------------------------
BOOL CSimpleBrowser::GetAlirHints(BOOL& maximize, int& width, int& height) {
    BOOL result = 0;
    if (!m_pWebBrowser || !GetDocument()) return result;
    const auto comments = m_pWebBrowser->DocumentComments();
    if (!comments) return result;
    for (const std::u16string& comment : *comments) {
        const std::u16string t = TrimCommentMarks(comment);
        if (t.empty()) continue;
        if (text::EqualsNoCase(t, u"Advanced Low Ink Reminder")) result = 1;
        if (text::EqualsNoCase(t, u"ALIRMAXIMIZE")) maximize = 1;
        if (t.starts_with(u"ALIRW=")) {
            if (auto value = ReadAlirSize(t, u"nWidthLength = %ld\n")) width = *value;
        }
        if (width < kMinimumAlirWidth) width = kMinimumAlirWidth;
        if (t.starts_with(u"ALIRH=")) {
            if (auto value = ReadAlirSize(t, u"nHeightLength = %ld\n")) height = *value;
        }
        if (height < kMinimumAlirHeight) height = kMinimumAlirHeight;
    }
    return result;
}

std::u16string CSimpleBrowser::GetHtmlSource(const std::u16string& url) {
    DbgLog().Write(u"GetHtmlSource 1\n");
    std::u16string result;
    DbgLog().Write(u"GetHtmlSource 2\n");
    if (auto reader = platform::internet::UrlReader::Open(url)) {
        DbgLog().Write(u"GetHtmlSource 3\n");
        std::string bytes;
        char chunk[kSourceChunk];
        for (;;) {
            size_t read = 0;
            const bool ok = reader->Read(chunk, sizeof chunk, read);
            bytes.append(chunk, read);
            if (!ok || read < sizeof chunk) break;
        }
        // Decoded as a whole: a character that straddles two chunks stays one character.
        const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        result = StartsWithByteOrderMark(raw) ? Utf16Units(raw, 1, raw.size() / 2 - 1) : DecodeAnsi(bytes);
    }
    DbgLog().Write(u"GetHtmlSource 4\n");
    return result;
}

}  // namespace inkpopup::browser
