// The page cache of the browser host: where a printer's copy of the banner page lives,
// saving the shown page and its images into it, and reading a page's expiry date.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/picture_header.h"
#include "browser/simple_browser.h"
#include "entry/context/app.h"
#include "entry/dbglog.h"
#include "platform/internet/internet.h"
#include "platform/kernel/clock.h"
#include "platform/text/text.h"
#include "printer/sf.h"
#include "util/cache_path.h"
#include "util/delete_folder.h"

namespace inkpopup::browser {

namespace pb = platform::browser;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kShortcutName[] = u"default.htm";

// What a saved banner may take. A banner page is a few kilobytes of markup with pictures of
// some tens of kilobytes, made for a strip of 600 x 130 pixels (an enlarged page for a
// window of the screen's size at most). Far beyond that lies only what a broken or hostile
// server sends, which must never fill the disk of the host's machine or make the next
// popup decode gigabytes of pixels: such a page is not kept (a save that fails removes the
// printer's folder, as for a picture that cannot be had).
constexpr uint64_t kMaxPageBytes = 1u << 20;        // the page itself: 1 MiB
constexpr uint64_t kMaxPictureBytes = 8u << 20;     // one picture: 8 MiB
constexpr uint64_t kMaxSavedBytes = 32u << 20;      // the pictures of one page together: 32 MiB
// The pixels a picture may declare: 4096 x 4096 (64 MiB decoded at 4 bytes a pixel).
constexpr uint64_t kMaxPicturePixels = 4096u * 4096u;
// How much of a picture file is read for its declared size: a JPEG's frame header may
// follow metadata segments of up to 64 KiB each.
constexpr size_t kPictureHeadBytes = 256u << 10;

fs::path ToPath(const std::u16string& path) { return fs::path(text::ToUtf8(path)); }

bool IsWebAddress(const std::u16string& url) {
    const std::u16string upper = text::ToUpper(url);
    return upper.starts_with(u"HTTP://") || upper.starts_with(u"HTTPS://");
}

// The page and its images come from the web: an address the page names can never have a
// local file copied into the cache (a file URL is refused like an unknown scheme).
bool Download(const std::u16string& url, const std::u16string& file, const platform::internet::DownloadLimits& limits) {
    namespace net = platform::internet;
    std::string why;
    const net::HRESULT rc = net::DownloadToFile(url, ToPath(file), {}, &why, net::Schemes::WebOnly, limits);
    if (rc != net::S_OK) DbgLog().Write(u"Download failed (%s): %s.\n", url, text::FromUtf8(why));
    return rc == net::S_OK;
}

// A picture file whose header declares a size a banner could have. A file in none of the
// formats the header reader knows is judged by its length alone.
bool IsPictureSizeAcceptable(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(kPictureHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const DeclaredPictureSize size = ReadDeclaredPictureSize(head);
    if (size.format == PictureFormat::Unknown) return true;
    const uint64_t pixels = static_cast<uint64_t>(size.width) * size.height;
    const bool ok = size.readable && pixels > 0 && pixels <= kMaxPicturePixels;
    if (!ok) {
        DbgLog().Write(u"SaveImage : refused picture of %ld x %ld pixels.\n", static_cast<long>(size.width),
                       static_cast<long>(size.height));
    }
    return ok;
}

bool IsFolder(const std::u16string& path) {
    std::error_code ec;
    return fs::is_directory(ToPath(path), ec);
}

bool MakeFolder(const std::u16string& path) {
    std::error_code ec;
    fs::create_directory(ToPath(path), ec);
    return !ec && IsFolder(path);
}

// One level of the cache tree: the folder when it exists (or, with create = 1, could be
// made), else empty.
std::u16string FolderLevel(const std::u16string& parent, const std::u16string& name, int create) {
    std::u16string folder = JoinPath(parent, name);
    if (IsFolder(folder)) return folder;
    if (create == 1 && MakeFolder(folder)) return folder;
    return {};
}

bool IsLineBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsSpace(char16_t c) { return IsLineBlank(c) || c == u'\v' || c == u'\f'; }

std::u16string Trim(std::u16string_view s, bool (*blank)(char16_t)) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && blank(s[first])) ++first;
    while (last > first && blank(s[last - 1])) --last;
    return std::u16string(s.substr(first, last - first));
}

void SkipSpace(std::u16string_view& s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

// Drops `word` and the white space after it; false when the text does not start with it.
bool Consume(std::u16string_view& s, std::u16string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    SkipSpace(s);
    return true;
}

// The date of one upper-cased line of the form <META HTTP-EQUIV='EXPIRES' CONTENT=date>;
// false when the line is anything else.
bool ExpiryDateOfLine(std::u16string_view s, std::u16string& date) {
    if (!Consume(s, u"<") || !Consume(s, u"META") || !Consume(s, u"HTTP-EQUIV") || !Consume(s, u"=") ||
        !Consume(s, u"'"))
        return false;
    const size_t quote = s.find(u'\'');
    if (quote == std::u16string_view::npos) return false;
    if (Trim(s.substr(0, quote), IsSpace) != u"EXPIRES") return false;
    s.remove_prefix(quote + 1);
    SkipSpace(s);
    if (!Consume(s, u"CONTENT") || !Consume(s, u"=")) return false;
    const size_t end = s.find(u'>');
    if (end == std::u16string_view::npos) return false;
    date = Trim(s.substr(0, end), IsSpace);
    return true;
}

// The decimal value of a text up to its first non-digit (an optional sign first); false
// when it does not fit an int.
bool DecimalValue(const std::u16string& s, long long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        if (value > INT_MAX) return false;
    }
    if (negative) value = -value;
    return true;
}

// The part of a URL after its first "//"; empty without one.
std::u16string AfterScheme(const std::u16string& url) {
    const size_t p = url.find(u"//");
    return p == std::u16string::npos ? std::u16string() : url.substr(p + 2);
}

// The folder levels of a relative path; false when one of them could leave the folder
// it is relative to ("." or "..", or a backslash the server's side may read as a
// separator).
bool SplitRelative(const std::u16string& relative, std::vector<std::u16string>& parts) {
    parts.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(u'/', start);
        if (end == std::u16string::npos) end = relative.size();
        std::u16string part = relative.substr(start, end - start);
        if (!part.empty()) {
            if (!IsPlainFolderName(part)) return false;
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::u16string CSimpleBrowser::ReadPrinterName() const {
    return m_readPrinterName ? m_readPrinterName() : entry::TheApp().FriendlyName();
}

// ---- Paths --------------------------------------------------------------------------

std::u16string CSimpleBrowser::GetSaveDocumentPath(int create) {
    const std::u16string base = CacheBaseFolder();
    DbgLog().Write(u"GetSaveDocumentPath : BaseDir = \"%s\".\n", base);
    if (base.empty()) return {};
    const std::u16string maker = FolderLevel(base, u"VORNAK", create);
    if (maker.empty()) return {};
    const std::u16string monitor = FolderLevel(maker, u"QVM3", create);
    if (monitor.empty()) return {};

    const std::u16string driver = printer::DriverNameOfPrinter(ReadPrinterName());
    if (driver.empty()) return {};
    // The driver's name becomes one folder below the monitor's: a name that could address
    // anything else (a separator, "." or "..") gets no cache at all.
    if (!IsPlainFolderName(driver)) {
        DbgLog().Write(u"GetSaveDocumentPath : refused driver name \"%s\".\n", driver);
        return {};
    }
    return FolderLevel(monitor, driver, create);
}

std::u16string CSimpleBrowser::GetShortcutFile(int create) {
    const std::u16string folder = GetSaveDocumentPath(create);
    if (folder.empty()) return {};
    return JoinPath(folder, kShortcutName);
}

std::u16string CSimpleBrowser::GetNavigateHistoryPath(const std::u16string& name) { return NavigateHistoryPath(name); }

// ---- Saving -------------------------------------------------------------------------

BOOL CSimpleBrowser::SaveDocument() {
    DbgLog().Write(u"enter CSimpleBrowser::SaveDocument.\n");
    const BOOL busy = m_pWebBrowser && m_pWebBrowser->IsBusy() ? 1 : 0;
    DbgLog().Write(u"bBusy = %ld.\n", busy);
    if (busy) return 0;
    if (SavingAbandoned()) return 1;
    if (m_pWebBrowser && m_pWebBrowser->GetReadyState() == pb::ReadyState::Interactive) {
        DbgLog().Write(u"nState = READYSTATE_INTERACTIVE.\n");
        return 1;
    }
    const pb::DocumentId document = GetDocument();
    const bool hasDocument = document != 0;
    if (SavingAbandoned()) return 1;
    if (!hasDocument) {
        DbgLog().Write(u"bSaved = %ld.\n", 0);
        DbgLog().Write(u"exit  CSimpleBrowser::SaveDocument.\n");
        return 0;
    }
    const auto url = m_pWebBrowser->DocumentUrl();
    if (SavingAbandoned()) return 1;
    if (!url) {
        DbgLog().Write(u"exit : bstr = NULL.\n");
        return 0;
    }
    const std::u16string csCurrentUrl = *url;
    if (csCurrentUrl.empty()) {
        DbgLog().Write(u"exit : csCurrentUrl.IsEmpty.\n");
        return 0;
    }
    if (text::EqualsNoCase(csCurrentUrl, u"ABOUT:BLANK")) {
        DbgLog().Write(u"exit : csCurrentUrl = ABOUT:BLANK.\n");
        return 1;
    }
    // Only a page from the web is kept: a local document (above all the printer's cached
    // copy itself, shown again meanwhile) has nothing to give the cache, and a failed save
    // would remove the copy there is.
    if (!IsWebAddress(csCurrentUrl)) {
        DbgLog().Write(u"exit : csCurrentUrl is no web page.\n");
        return 1;
    }
    const std::u16string csShortcutFile = GetShortcutFile(1);
    DbgLog().Write(u"csShortcutFile = %s.\n", csShortcutFile);
    if (!csShortcutFile.empty()) {
        BOOL ok = CashingOnHtml(csCurrentUrl, csShortcutFile);
        // The page may have been replaced while it was saved (its process ended and a blank
        // page took its place, which answered the questions about pictures): what was
        // saved is then not that page with its pictures.
        if (ok == 1 && GetDocument() != document) {
            DbgLog().Write(u"SaveDocument : the page was replaced while it was saved.\n");
            ok = 0;
        }
        DbgLog().Write(u"bCashReady = %ld.\n", ok);
        if (ok != 1) {
            // A half-saved cache would show a page without its pictures: none at all is better.
            const std::u16string csCrushPath = GetSaveDocumentPath(0);
            DbgLog().Write(u"Delete it, csCrushPath = %s.\n", csCrushPath);
            if (!csCrushPath.empty()) CDeleteFolder().RemoveFolder(csCrushPath, 0);
        }
    }
    DbgLog().Write(u"bSaved = %ld.\n", 1);
    DbgLog().Write(u"exit  CSimpleBrowser::SaveDocument.\n");
    return 1;
}

BOOL CSimpleBrowser::CashingOnHtml(const std::u16string& url, const std::u16string& file) {
    DbgLog().Write(u"enter CSimpleBrowser::CashingOnHtml.\n");
    if (url.empty() || file.empty()) {
        DbgLog().Write(u"exit CSimpleBrowser::CashingOnHtml - failed, target is none.\n");
        return 0;
    }
    // Downloads of an earlier popup that was killed half way leave their temporary files
    // here; nobody else would ever remove them.
    const fs::path folder = ToPath(file).parent_path();
    platform::internet::RemoveAbandonedDownloads(folder);
    m_nSavingBytesLeft = kMaxSavedBytes;
    BOOL ok = 1;
    // Each question to the control may wait for its page (up to the control's script
    // limit): an abandoned save asks nothing more.
    if (m_pWebBrowser && GetDocument() && !SavingAbandoned()) {
        if (const auto images = m_pWebBrowser->DocumentImages()) {
            for (const pb::DocumentImage& image : *images) {
                if (ok != 1 || SavingAbandoned()) break;
                if (image.src && image.href) ok = SaveImage(url, *image.href);
            }
        } else {
            // The page had a document a moment ago and gave no answer (its process ended,
            // or it stopped answering): which pictures it needs is unknown, and a copy
            // without them is worse than none.
            DbgLog().Write(u"CashingOnHtml : the page named no pictures (no answer).\n");
            ok = 0;
        }
    }
    if (SavingAbandoned()) ok = 0;
    // The page is fetched again rather than written from the shown document: the copy is
    // the server's page as it stands, scripts' changes left out.
    platform::internet::DownloadLimits limits;
    limits.maxBytes = kMaxPageBytes;
    limits.abandon = &m_bAbandonSaving;
    if (ok == 1 && !Download(url, file, limits)) ok = 0;
    m_nSavingBytesLeft = UINT64_MAX;
    DbgLog().Write(u"bReadyCashing = %ld.\n", ok);
    DbgLog().Write(u"exit  CSimpleBrowser::CashingOnHtml.\n");
    return ok;
}

bool CSimpleBrowser::MapImagePath(const std::u16string& pageUrl, const std::u16string& imageUrl,
                                 std::vector<std::u16string>& levels, std::u16string& name) {
    levels.clear();
    name.clear();
    const std::u16string pagePart = AfterScheme(pageUrl);
    const std::u16string imagePart = AfterScheme(imageUrl);

    name = imagePart;
    std::u16string dir;
    if (const size_t slash = imagePart.rfind(u'/'); slash != std::u16string::npos) {
        name = imagePart.substr(slash + 1);
        dir = imagePart.substr(0, slash);
    }
    const size_t pageSlash = pagePart.rfind(u'/');
    const std::u16string pageDir = pageSlash == std::u16string::npos ? std::u16string() : pagePart.substr(0, pageSlash);
    const std::u16string sub = GetImageSubPath(pageDir, dir);

    // What the page names decides file names inside the printer's folder: a name or a
    // level that could step out of it is not saved (and so the page is not cached).
    return !name.empty() && IsPlainFolderName(name) && SplitRelative(sub, levels);
}

BOOL CSimpleBrowser::SaveImage(const std::u16string& pageUrl, const std::u16string& imageUrl) {
    if (pageUrl.empty() || imageUrl.empty()) return 0;
    std::vector<std::u16string> levels;
    std::u16string name;
    if (!MapImagePath(pageUrl, imageUrl, levels, name)) {
        DbgLog().Write(u"SaveImage : refused image \"%s\".\n", imageUrl);
        return 0;
    }
    std::u16string sub;
    for (const std::u16string& level : levels) sub = sub.empty() ? level : sub + u"/" + level;
    const std::u16string cache = GetSaveDocumentPath(0);
    if (cache.empty() || CreateSubFolders(cache, sub) != 1) return 0;
    std::u16string target = cache;
    for (const std::u16string& level : levels) target = JoinPath(target, level);
    target = JoinPath(target, name);
    platform::internet::DownloadLimits limits;
    limits.maxBytes = std::min(kMaxPictureBytes, m_nSavingBytesLeft);
    limits.abandon = &m_bAbandonSaving;
    limits.accept = IsPictureSizeAcceptable;
    if (limits.maxBytes == 0 || !Download(imageUrl, target, limits)) return 0;
    std::error_code ec;
    const uintmax_t saved = fs::file_size(ToPath(target), ec);
    m_nSavingBytesLeft -= ec ? 0 : std::min<uint64_t>(saved, m_nSavingBytesLeft);
    return 1;
}

void CSimpleBrowser::AbandonSaving() { m_bAbandonSaving = true; }

bool CSimpleBrowser::SavingAbandoned() const { return m_bAbandonSaving.load(); }

std::u16string CSimpleBrowser::GetImageSubPath(const std::u16string& pageDir, const std::u16string& imageDir) {
    if (pageDir.empty() || imageDir.empty()) return {};
    auto strip = [](const std::u16string& s) { return s.rfind(u"//", 0) == 0 ? s.substr(2) : s; };
    const std::u16string page = strip(pageDir);
    const std::u16string image = strip(imageDir);
    if (page.empty()) return {};
    // Only an image below the page's folder keeps its place relative to the page: the
    // image folder must begin with the whole page folder, up to a separator.
    if (image.size() <= page.size() + 1) return {};
    if (text::ToUpper(image.substr(0, page.size())) != text::ToUpper(page) || image[page.size()] != u'/') return {};
    return image.substr(page.size() + 1);
}

BOOL CSimpleBrowser::CreateSubFolders(const std::u16string& base, const std::u16string& sub) {
    if (sub.empty()) return 1;
    std::vector<std::u16string> levels;
    if (base.empty() || !SplitRelative(sub, levels)) return 0;
    std::u16string path = base;
    for (const std::u16string& level : levels) {
        path = JoinPath(path, level);
        if (!IsFolder(path) && !MakeFolder(path)) return 0;
    }
    return 1;
}

// ---- Expiry -------------------------------------------------------------------------

BOOL CSimpleBrowser::IsCachedPageExpired(const std::u16string& file, BOOL* hasDate) {
    std::u16string date;
    std::ifstream in(ToPath(file), std::ios::binary);
    std::string raw;
    while (in && std::getline(in, raw)) {
        // The tag is plain ASCII; other bytes only need to survive into the date's trace.
        std::u16string line(raw.begin(), raw.end());
        for (char16_t& c : line) c = static_cast<unsigned char>(c);
        line = Trim(line, IsLineBlank);
        if (line.empty()) continue;
        line = text::ToUpper(line);
        if (line.find(u"</HEAD>") != std::u16string::npos || line.find(u"<BODY") != std::u16string::npos) break;
        if (ExpiryDateOfLine(line, date)) break;
    }
    std::u16string year, month, day;
    const BOOL complete = SplitExpiryDate(date, year, month, day);
    if (hasDate) *hasDate = complete;
    return IsDateExpired(year, month, day);
}

BOOL CSimpleBrowser::IsDocumentExpired() {
    if (!m_pWebBrowser || !GetDocument()) return 0;
    const auto metas = m_pWebBrowser->DocumentMetaElements();
    if (!metas) return 0;
    std::u16string year, month, day;
    for (const pb::MetaElement& meta : *metas) {
        if (!meta.httpEquiv || text::ToUpper(*meta.httpEquiv) != u"EXPIRES") continue;
        if (SplitExpiryDate(meta.content.value_or(u""), year, month, day)) return IsDateExpired(year, month, day);
    }
    return 0;
}

BOOL CSimpleBrowser::SplitExpiryDate(const std::u16string& textIn, std::u16string& year, std::u16string& month,
                                     std::u16string& day) {
    year.clear();
    month.clear();
    day.clear();
    const std::u16string whole = Trim(textIn, IsSpace);
    std::u16string rest;
    if (const size_t p = whole.find(u'/'); p != std::u16string::npos) {
        year = Trim(std::u16string_view(whole).substr(0, p), IsLineBlank);
        rest = whole.substr(p + 1);
    } else {
        year = Trim(whole, IsLineBlank);
    }
    if (const size_t p = rest.find(u'/'); p != std::u16string::npos) {
        month = Trim(std::u16string_view(rest).substr(0, p), IsLineBlank);
        day = Trim(std::u16string_view(rest).substr(p + 1), IsLineBlank);
    } else {
        month = Trim(rest, IsLineBlank);
    }
    return !year.empty() && !month.empty() && !day.empty() ? 1 : 0;
}

BOOL CSimpleBrowser::IsDateExpired(const std::u16string& year, const std::u16string& month, const std::u16string& day) {
    DbgLog().Write(u"Got date is [%s / %s / %s].\n", year, month, day);
    if (year.empty() || month.empty() || day.empty()) return 1;
    if (year.size() != 2 && year.size() != 4) return 1;
    long long y = 0, m = 0, d = 0;
    if (!DecimalValue(year, y)) return 1;
    if (!DecimalValue(month, m) || m < 1 || m > 12) return 1;
    if (!DecimalValue(day, d) || d < 1 || d > 31) return 1;
    const platform::kernel::SYSTEMTIME today = platform::kernel::GetLocalTime();
    if (year.size() == 2) y += (today.wYear / 100) * 100;
    if (y != today.wYear) return y < today.wYear ? 1 : 0;
    if (m != today.wMonth) return m < today.wMonth ? 1 : 0;
    return d < today.wDay ? 1 : 0;
}

}  // namespace inkpopup::browser
