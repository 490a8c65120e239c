// Resource pages in the scripted control: the sample modules' pages with their title,
// texts and module paths filled in, the two template passes line by line, encodings,
// click kinds, the module search order, the ALIR hints and page sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/simple_browser.h"
#include "browser_host_fixture.h"
#include "entry/context/app.h"
#include "entry/operations.h"
#include "platform/core/root.h"
#include "platform/resources/resources.h"
#include "tests/platform_resources/pe_builder.h"
#include "tests/platform_resources/sample_modules.h"

namespace inkpopup::browser {
namespace {

namespace fs = std::filesystem;
using inkpopup::testing::PeResource;
using inkpopup::testing::ScriptedBrowser;
using namespace win;

std::u16string Wide(const fs::path& p) { return text::FromUtf8(p.string()); }

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
// Writes each unit low byte first, after the mark FF FE if asked for: an "A" becomes 41 00.
std::vector<uint8_t> Utf16(std::u16string_view s, bool bom) {
    std::vector<uint8_t> out;
    if (bom) out = {0xFF, 0xFE};
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}
// Each byte as the character of the same number (what CP1252 gives for these bytes).
std::u16string Widened(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

PeResource Html(uint16_t id, std::vector<uint8_t> data) { return {uint16_t{23}, id, 0, std::move(data)}; }
// Type 10 is RCDATA. The bytes spell out the id, e.g. "picture 17601", so pictures with different
// ids differ, while the same id in two modules gives equal bytes.
PeResource RcData(uint16_t id) { return {uint16_t{10}, id, 0, Bytes("picture " + std::to_string(id))}; }
// Windows keeps string resources in blocks of 16, numbered from 1. Text 17535 therefore goes to
// block 17535 / 16 + 1 = 1096, slot 15, and the other 15 slots are written as empty texts.
PeResource StringEntry(uint32_t id, std::u16string_view text) {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < 16; ++i) {
        const std::u16string s = i == id % 16 ? std::u16string(text) : std::u16string();
        // Each slot starts with its length in 16 bits, counted in UTF-16 units. The high byte is
        // fixed at 0, so a text may hold at most 255 units.
        data.push_back(static_cast<uint8_t>(s.size()));
        data.push_back(0);
        for (char16_t c : s) {
            data.push_back(static_cast<uint8_t>(c & 0xFF));
            data.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return {uint16_t{6}, static_cast<uint16_t>(id / 16 + 1), 0, std::move(data)};
}

// The image cut right after the bytes of its last resource, so that reading one byte past
// that resource reads past the loaded file (which the address sanitizer reports).
std::vector<uint8_t> EndingAtLastResource(inkpopup::testing::BuiltPe pe, const std::vector<uint8_t>& last) {
    std::vector<uint8_t>& b = pe.bytes;
    // An empty resource has no bytes to search for, so the image stays whole.
    if (last.empty()) return b;
    // Takes the last match within the section, so the same bytes appearing earlier do not cut the
    // file too soon. The bytes must be present in the image.
    const auto at = std::find_end(b.begin() + static_cast<long>(pe.sectionOffset), b.end(), last.begin(), last.end());
    const size_t end = static_cast<size_t>(at - b.begin()) + last.size();
    const uint32_t raw = static_cast<uint32_t>(end - pe.sectionOffset);
    // The value at 0x3C is the offset of the PE signature; 4 bytes of signature and 20 of file
    // header lead to the optional header. Its 240 bytes are the size for a 64-bit image, and the
    // first section header follows.
    const size_t opt = inkpopup::testing::GetU32(b, 0x3C) + 24;
    const size_t section = opt + 240;
    // Every size that covers the cut part shrinks with it: the image, the resource directory, and
    // the section's virtual and raw sizes. Otherwise the headers would describe data beyond the
    // file's new end.
    inkpopup::testing::PutU32(b, opt + 56, pe.sectionRva + raw);
    inkpopup::testing::PutU32(b, opt + 132, raw);
    inkpopup::testing::PutU32(b, section + 8, raw);
    inkpopup::testing::PutU32(b, section + 16, raw);
    b.resize(end);
    return b;
}

// Gives each test a browser over a scripted control that has finished loading a blank page. Tests
// then enter a popup context with sample modules or modules built in the sandbox, call browser_,
// and check what the control recorded, what was written, what was traced and what the parent
// window was posted.
class ResourcePagesTest : public inkpopup::testing::BrowserHostTest {
protected:
    void SetUp() override {
        TraceOn();
        ASSERT_TRUE(platform::SetMachineSetting("online", "1"));
        ASSERT_TRUE(browser_.CreateFromPlaceholder(parent_.hwnd()));
        // The factory knows the control only after CreateFromPlaceholder has made it.
        control_ = factory_.last();
        ASSERT_NE(control_, nullptr);
        ScriptedBrowser::Document blank;
        blank.url = u"about:blank";
        // Runs the full event sequence so that no navigation is pending; while one is,
        // NavigateResource returns without showing anything.
        control_->LoadPage(blank);
        ASSERT_EQ(browser_.m_bNavigating, 0);
        // Drops what creation and the blank page recorded, so tests can compare the whole call
        // list with their own steps.
        control_->calls.clear();
    }
    void TearDown() override {
        // Ends a context the test left open before the base fixture takes its own state down.
        EndContext();
        BrowserHostTest::TearDown();
    }

    void BeginContext(const fs::path& stringModule, const fs::path& bitmapModule, const fs::path& stringFile) {
        // Ends the context in force first, so a test can change modules or string file between
        // cases by simply calling this again.
        EndContext();
        ASSERT_TRUE(entry::BeginPopupContext(Wide(stringModule), Wide(bitmapModule), u"Test Printer", Wide(stringFile)));
        // Reached only when the context began, since ASSERT_TRUE returns from this helper on
        // failure. EndContext thus never ends a context that did not start.
        inContext_ = true;
    }
    void EndContext() {
        if (inContext_) entry::EndPopupContext();
        inContext_ = false;
    }
    void BeginSampleContext(const char* stringFile) {
        using namespace inkpopup::testing;
        BeginContext(SampleModule(kStringModule), SampleModule(kBitmapModule), SampleResourceFolder() / stringFile);
    }

    // A module below a folder whose name needs escaping in a page.
    fs::path WriteModule(const std::string& name, const std::vector<PeResource>& resources, bool endAtLast = false) {
        auto pe = inkpopup::testing::BuildPe(resources);
        // With endAtLast the file stops right after the data of the last listed resource, so the
        // list must not be empty and the page under test goes last.
        const std::vector<uint8_t> bytes = endAtLast ? EndingAtLastResource(pe, resources.back().data) : pe.bytes;
        return sandbox_.WriteFile("Ink & \"Co\"/" + name, std::string(bytes.begin(), bytes.end()));
    }
    fs::path WriteStringFile(std::u16string_view lines) {
        // Written as UTF-16 with its mark, so the Hebrew text does not depend on the ANSI code
        // page a test sets.
        const std::vector<uint8_t> bytes = Utf16(u"[UT]\r\n" + std::u16string(lines), true);
        return sandbox_.WriteFile("UT_Test.ini", std::string(bytes.begin(), bytes.end()));
    }
    // The modules of the template tests: the string module holds RCDATA 17603 and 17604,
    // the bitmap module the title and RCDATA 1, 17601 and 17604.
    void BeginShapedContext(std::vector<PeResource> stringPages = {}, std::vector<PeResource> bitmapPages = {}) {
        // The ids are spread to show the search order: 17603 is only in the string module, 17601
        // only in the bitmap module, and 17604 in both. Id 1 exists so that 65537, if cut to 16
        // bits, would wrongly find a resource.
        std::vector<PeResource> strings = {RcData(17603), RcData(17604)};
        strings.insert(strings.end(), stringPages.begin(), stringPages.end());
        std::vector<PeResource> bitmaps = {StringEntry(17535, u"Ink & Friends"), RcData(1), RcData(17601), RcData(17604)};
        bitmaps.insert(bitmaps.end(), bitmapPages.begin(), bitmapPages.end());
        stringModule_ = WriteModule("strings.dll", strings);
        bitmapModule_ = WriteModule("bitmaps.dll", bitmaps);
        BeginContext(stringModule_, bitmapModule_,
                     WriteStringFile(u"\"IDS_A\"=\"Alpha\";\r\n\"IDS_RTL\"=\"שלום עולם\";\r\n"
                                     u"\"IDS_MARKUP\"=\"<b>Bold & \\\"quoted\\\"</b>\";\r\n\"IDS_BREAK\"=\"Vornak&reg;<br>Ink\";\r\n\"17530\"=\"Club\";\r\n"));
    }
    // The path as a page's attribute must carry it, with ampersands and double quotes written as
    // entities and all other characters unchanged.
    static std::u16string Escaped(const fs::path& p) {
        std::u16string out;
        for (char16_t c : Wide(p)) {
            if (c == u'&') out += u"&amp;";
            else if (c == u'"') out += u"&quot;";
            else out.push_back(c);
        }
        return out;
    }

    // Empty both without a document and with nothing written; tests that must tell these apart
    // look at the recorded calls.
    std::u16string Written() { return control_->document() ? control_->document()->written : u""; }
    // Clicks the shown page; the messages it posted to the parent.
    std::vector<inkpopup::testing::PostedMessage> ClickPage() {
        // Forgets earlier messages, so the result holds only what this click led to.
        parent_.posted.clear();
        const auto answer = control_->Click();
        // Posted messages reach the parent's list only when its queue is pumped. No listening sink
        // gives an empty list, just as a sink that posts nothing does.
        parent_.Pump();
        if (!answer) return {};
        return parent_.posted;
    }
    // Searches the whole trace so far, so a line from an earlier step also counts. To check one
    // step alone, cut the trace at a remembered length, as HtmlSourceIsReadWhole does.
    bool Traced(const std::string& line) { return Trace().find(Line(line)) != std::string::npos; }

    CSimpleBrowser browser_;
    // Borrowed: browser_ owns the control, and this pointer is valid only while it does.
    ScriptedBrowser* control_ = nullptr;
    bool inContext_ = false;
    fs::path stringModule_, bitmapModule_;
};

// --- The sample modules ------------------------------------------------------------------

TEST_F(ResourcePagesTest, SamplePagesGetTheirTitleTextsAndModulePaths) {
    struct Case {
        int id;
        const char* stringFile;
        std::u16string headline, text;
        UINT message;
        LPARAM lParam;
    };
    // The page id decides which message a click posts; the string file changes only the two texts.
    const Case cases[] = {
        {17555, inkpopup::testing::kEnglishStringFile, u"Genuine Vornak ink",
         u"Order replacement cartridges now and print on without interruption.", WM_OWN_BUYINK, 1},
        {17660, inkpopup::testing::kEnglishStringFile, u"Join the Vornak Ink Club",
         u"Members get a reminder before the ink runs out and special offers on genuine ink.", WM_OWN_PROMOTIONWINDOW, 1},
        {17555, inkpopup::testing::kHebrewStringFile, u"דיו מקורי של Vornak",
         u"הזמינו מחסניות חלופיות עכשיו והמשיכו להדפיס ללא הפרעה.", WM_OWN_BUYINK, 1},
        {17660, inkpopup::testing::kHebrewStringFile, u"הצטרפו למועדון הדיו של Vornak",
         u"חברי המועדון מקבלים תזכורת לפני שהדיו נגמר והצעות מיוחדות על דיו מקורי.", WM_OWN_PROMOTIONWINDOW, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.stringFile);
        BeginSampleContext(c.stringFile);
        // Forgets the page on display, because NavigateResource does nothing when asked for the id
        // it already shows.
        browser_.m_nViewResourceID = 0;
        control_->calls.clear();
        browser_.NavigateResource(c.id);
        EXPECT_EQ(browser_.m_nViewResourceID, c.id);
        EXPECT_EQ(browser_.m_bNavigating, 0);
        const std::u16string page = Written();
        // The 17660 page carries a title of its own in lower case; both end with the default.
        EXPECT_NE(page.find(u"<TITLE>Low Ink Reminder banner</"), std::u16string::npos);
        // Each text stands on its line alone (the UTF-16 page ends its lines with CR LF).
        for (const std::u16string& t : {c.headline, c.text}) {
            EXPECT_TRUE(page.find(u"\n" + t + u"\n") != std::u16string::npos ||
                        page.find(u"\n" + t + u"\r\n") != std::u16string::npos)
                << text::ToUtf8(t);
        }
        // No text reference may be left unfilled and no module placeholder unresolved. The SBRISVO
        // prefix also catches the longer SBRISVOB and SBRISVOS.
        EXPECT_EQ(page.find(u"<res:/#6/#"), std::u16string::npos);
        EXPECT_EQ(page.find(u"res://SBRISVO"), std::u16string::npos);

        // Every picture address now names a module file and is served from it.
        int pictures = 0;
        for (size_t at = page.find(u"\"res://"); at != std::u16string::npos; at = page.find(u"\"res://", at + 1)) {
            const size_t end = page.find(u'"', at + 1);
            const std::u16string url = page.substr(at + 1, end - at - 1);
            // The resource number follows the last hash sign: an address ending in /#10/#17602
            // gives 17602.
            const size_t hash = url.rfind(u'#');
            const auto id = static_cast<uint16_t>(std::stoi(text::ToUtf8(url.substr(hash + 1))));
            // Of the sample pictures only 17603 is expected from the string module.
            const fs::path holder = id == 17603 ? inkpopup::testing::SampleModule(inkpopup::testing::kStringModule)
                                                : inkpopup::testing::SampleModule(inkpopup::testing::kBitmapModule);
            // 6 is the length of the scheme with its slashes. The path is compared unescaped,
            // which holds only while the sample folder's path has no character that a page must
            // escape.
            EXPECT_EQ(url.substr(0, 6 + Wide(holder).size()), u"res://" + Wide(holder)) << text::ToUtf8(url);
            const auto served = platform::browser::ReadResourceAddress(url);
            ASSERT_TRUE(served) << text::ToUtf8(url);
            const HINSTANCE module = id == 17603 ? entry::TheApp().StringModule() : entry::TheApp().BitmapModule();
            const auto expected = platform::resources::FindResourceData(module, 10, id);
            // With both ends given, std::equal compares the lengths too, so a shortened answer
            // fails.
            EXPECT_TRUE(std::equal(served->bytes.begin(), served->bytes.end(), expected.begin(), expected.end()));
            ++pictures;
        }
        // Guards the loop above, which would pass without checking anything if no address were
        // found.
        EXPECT_EQ(pictures, c.id == 17555 ? 3 : 2);

        // A sink left on an older document would not answer the click that follows.
        EXPECT_EQ(control_->sinkDocument(), control_->CurrentDocument());
        const auto posted = ClickPage();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].message, c.message);
        EXPECT_EQ(posted[0].lParam, c.lParam);
    }
    // Checked once after the loop, as the trace gathers the lines of all four cases.
    EXPECT_TRUE(Traced("enter CSimpleBrowser::NavigateResource."));
    EXPECT_TRUE(Traced("resource_ID = 17660."));
    EXPECT_TRUE(Traced("marge_id = \"SBRISVOB\"."));
    EXPECT_TRUE(Traced("marge_id = \"SBRISVO\"."));
    EXPECT_TRUE(Traced("exit CSimpleBrowser::NavigateResourceSub."));
    EXPECT_TRUE(Traced("exit CSimpleBrowser::NavigateResource."));
}

TEST_F(ResourcePagesTest, OfflineMachinePutsTheBrowserOffline) {
    // The online case has to run first. Traced looks through the whole trace, so an offline line
    // from an earlier round would make the online round fail.
    for (const char* online : {"1", "0"}) {
        SCOPED_TRACE(online);
        ASSERT_TRUE(platform::SetMachineSetting("online", online));
        BeginSampleContext(inkpopup::testing::kEnglishStringFile);
        browser_.m_nViewResourceID = 0;
        control_->calls.clear();
        browser_.NavigateResource(17555);
        const bool offline = std::string(online) == "0";
        EXPECT_EQ(std::count(control_->calls.begin(), control_->calls.end(), "SetOffline 1"), offline ? 1 : 0);
        EXPECT_EQ(Traced("It's OFFLINE."), offline);
        EXPECT_EQ(browser_.m_nViewResourceID, 17555);
    }
}

// --- The template passes, line by line -------------------------------------------------

TEST_F(ResourcePagesTest, ExpandResourceLinesFillsTheTitleAndTheFirstTextReference) {
    BeginShapedContext();
    // Pairs of input and expected output. A differing title is replaced from the opening tag on,
    // with its closing tag kept as spelled; an empty title, or one that already holds the default
    // apart from outer spaces, stays. Only the first text reference of a line is filled in, and
    // one that is unknown, unclosed or in capitals is left as it is.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"<title>Other</title>\n", u"<TITLE>Ink &amp; Friends</title>\n"},
        // What stands before the element on its line is dropped; after it, everything stays.
        {u"<head><TITLE>Other</TITLE></head>\n", u"<TITLE>Ink &amp; Friends</TITLE></head>\n"},
        {u"<html><head>\n<title>Other</title>\n", u"<html><head>\n<TITLE>Ink &amp; Friends</title>\n"},
        {u"<TITLE>  Ink &amp; Friends </TITLE>\n", u"<TITLE>  Ink &amp; Friends </TITLE>\n"},
        {u"<title></title>\n", u"<title></title>\n"},
        {u"<p><res:/#6/#IDS_A></p>\n", u"<p>Alpha</p>\n"},
        {u"<res:/#6/#IDS_A> and <res:/#6/#IDS_A>\n", u"Alpha and <res:/#6/#IDS_A>\n"},
        {u"<res:/#6/#IDS_MISSING>\n", u"<res:/#6/#IDS_MISSING>\n"},
        {u"<res:/#6/#IDS_A\n", u"<res:/#6/#IDS_A\n"},
        {u"<res:/#6/#>\n", u"<res:/#6/#>\n"},
        {u"<RES:/#6/#IDS_A>\n", u"<RES:/#6/#IDS_A>\n"},
        // The string file's texts are the product's markup: as written.
        {u"<res:/#6/#IDS_MARKUP>\n", u"<b>Bold & \"quoted\"</b>\n"},
        {u"<p><res:/#6/#IDS_BREAK></p>\n", u"<p>Vornak&reg;<br>Ink</p>\n"},
        {u"<p dir=\"rtl\"><res:/#6/#IDS_RTL></p>\n", u"<p dir=\"rtl\">שלום עולם</p>\n"},
        // A character 26 ends a line as a line feed does; the last line needs no end.
        {u"<res:/#6/#IDS_A>\x1A<res:/#6/#IDS_A>", u"Alpha\x1A" u"Alpha"},
        {u"x\n<res:/#6/#IDS_A>", u"x\nAlpha"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(browser_.ExpandResourceLines(in), out) << text::ToUtf8(in);
    // The new line is traced with its line end.
    EXPECT_NE(Trace().find("newtitle = \"<TITLE>Ink &amp; Friends</title>"), std::string::npos);
    // The traced line includes its own line feed, so the closing quote and the old title in
    // brackets land on the next trace line and need a search of their own.
    EXPECT_NE(Trace().find("\" (\"Other\")."), std::string::npos);
}

TEST_F(ResourcePagesTest, MergeResourcePathsNamesTheModuleFiles) {
    BeginShapedContext();
    const std::u16string strings = u"res://" + Escaped(stringModule_);
    const std::u16string bitmaps = u"res://" + Escaped(bitmapModule_);
    // SBRISVOB and SBRISVOS name a module outright, so 17602 is resolved though neither module
    // holds it. Plain SBRISVO goes to the module that holds the RCDATA id, the string module
    // first: 17601 gives the bitmap file, 17604 the string file. An id found nowhere leaves the
    // line unchanged, as does a missing closing quote, and only the first address of a line is
    // replaced.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"<img src=\"res://SBRISVOB/#10/#17602\">\n", u"<img src=\"" + bitmaps + u"/#10/#17602\">\n"},
        {u"<a href=\"res://sbrisvos/#23/#17555\">\n", u"<a href=\"" + strings + u"/#23/#17555\">\n"},
        {u"<img src=\"res://SBRISVO/#10/#17601\" alt=\"\">\n", u"<img src=\"" + bitmaps + u"/#10/#17601\" alt=\"\">\n"},
        {u"<img src=\"res://SBRISVO/#10/#17603\">\n", u"<img src=\"" + strings + u"/#10/#17603\">\n"},
        {u"<img src=\"res://SBRISVO/#10/#17604\">\n", u"<img src=\"" + strings + u"/#10/#17604\">\n"},
        {u"<img src=\"res://SBRISVO/#10/#17699\">\n", u"<img src=\"res://SBRISVO/#10/#17699\">\n"},
        {u"<img src=\"res://SBRISVO/#10/#0\">\n", u"<img src=\"res://SBRISVO/#10/#0\">\n"},
        // 65537 is no resource number (it is not taken for 1).
        {u"<img src=\"res://SBRISVO/#10/#65537\">\n", u"<img src=\"res://SBRISVO/#10/#65537\">\n"},
        {u"res://SBRISVO/#10/#17601\n", u"res://SBRISVO/#10/#17601\n"},
        {u"res://OTHER/#10/#17601\"\n", u"res://OTHER/#10/#17601\"\n"},
        {u"res://SBRISVOB\n", u"res://SBRISVOB\n"},
        {u"<b>res://SBRISVOB/x res://SBRISVOB/y</b>\n", u"<b>" + bitmaps + u"/x res://SBRISVOB/y</b>\n"},
        {u"no address\n", u"no address\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(browser_.MergeResourcePaths(in), out) << text::ToUtf8(in);
    // The lookup behind plain SBRISVO answers with the raw path; escaping happens only when the
    // path is put into a page. An empty path means neither module has the id.
    EXPECT_EQ(browser_.FindRcDataModulePath(17601), Wide(bitmapModule_));
    EXPECT_EQ(browser_.FindRcDataModulePath(17604), Wide(stringModule_));
    EXPECT_EQ(browser_.FindRcDataModulePath(17699), u"");
    // The placeholder is traced in the page's own spelling, here lower case.
    EXPECT_TRUE(Traced("marge_id = \"sbrisvos\"."));
}

TEST_F(ResourcePagesTest, DefaultBannerTitleWithoutTheTitleString) {
    // One module serves as both and holds no string 17535, so the built-in title is used.
    stringModule_ = WriteModule("strings.dll", {RcData(17603)});
    BeginContext(stringModule_, stringModule_, WriteStringFile(u""));
    EXPECT_EQ(browser_.GetDefaultBannerTitle(), u"Low Ink Reminder banner");
    // After a change of context the title comes from the new bitmap module, so the earlier default
    // must not be kept.
    BeginShapedContext();
    EXPECT_EQ(browser_.GetDefaultBannerTitle(), u"Ink & Friends");
}

// --- Showing shaped pages ----------------------------------------------------------------

TEST_F(ResourcePagesTest, MarkerCommentsChooseTheClickHandling) {
    struct Case {
        uint16_t id;
        const char* page;
        std::vector<inkpopup::testing::PostedMessage> posted;
    };
    // A recognised marker sets the message and an lParam of 1; a page without one posts
    // WM_OWN_BUYINK with 0. Page 104 counts as unmarked because its comment lacks the inner
    // spaces, and page 101 has a marker of its own that turns clicks off.
    const std::vector<Case> cases = {
        // The first marker of the list decides, not the first in the page.
        {100, "<html><!-- BuyVornakInk2 --><!-- VornakPromotion --></html>", {{WM_OWN_PROMOTIONWINDOW, 0, 1}}},
        {101, "<html><!-- Not BuyVornakInk --></html>", {}},
        {102, "<html><body>plain</body></html>", {{WM_OWN_BUYINK, 0, 0}}},
        {103, "<html><!-- BuyVornakInk2 --></html>", {{WM_OWN_BUYINK, 0, 1}}},
        {104, "<html><!--VornakPromotion--></html>", {{WM_OWN_BUYINK, 0, 0}}},
        // This text reference turns click handling off whatever the markers say.
        {105, "<html><!-- VornakPromotion -->\n<res:/#6/#17530>\n</html>", {}},
    };
    // All pages go into one string module under different ids, so no navigation is skipped as
    // already shown.
    std::vector<PeResource> pages;
    for (const Case& c : cases) pages.push_back(Html(c.id, Bytes(c.page)));
    BeginShapedContext(pages);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        browser_.NavigateResource(c.id);
        ASSERT_EQ(browser_.m_nViewResourceID, c.id);
        const auto posted = ClickPage();
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(posted.size(), c.posted.size());
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].message, c.posted[i].message);
            EXPECT_EQ(posted[i].lParam, c.posted[i].lParam);
        }
    }
    // Page 105 is still on display: its text reference turns clicks off and yet is filled in from
    // the string file.
    EXPECT_NE(Written().find(u"\nClub\n"), std::u16string::npos);
}

TEST_F(ResourcePagesTest, PagesAreDecodedByTheirLeadingBytesAndNeverReadPastThem) {
    // Pages not recognised as UTF-16 are decoded with this code page, where the byte E9 is é.
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "CP1252"));
    // UTF-16 without a mark is recognised by its opening html tag. A leading blank hides that tag,
    // so each byte, zeros included, becomes a character of its own.
    const std::vector<uint8_t> blankFirst = Utf16(u" <html>x</html>", false);
    // Eight bytes, one character short of the tag name's end: a check that compared further would
    // read past the file.
    const std::vector<uint8_t> shortHtml = Utf16(u"<htm", false);
    std::vector<uint8_t> oddUtf16 = Utf16(u"<html>ok</html>", true);
    // A lone byte after the last full UTF-16 unit is dropped.
    oddUtf16.push_back('Z');
    struct Case {
        std::vector<uint8_t> bytes;
        std::u16string written;
    };
    const std::vector<Case> cases = {
        {Bytes("<html>caf\xE9</html>"), u"<html>café</html>"},
        {Utf16(u"<html>שלום</html>", true), u"<html>שלום</html>"},
        {Utf16(u"<HtMl>x</HtMl>", false), u"<HtMl>x</HtMl>"},
        {blankFirst, Widened(blankFirst)},
        {shortHtml, Widened(shortHtml)},
        {oddUtf16, u"<html>ok</html>"},
        {{0xFF, 0xFE}, u""},
        {{}, u""},
    };
    // The id also names the module files. The previous round's context is still open when the new
    // files are written, so reusing a name would overwrite modules in use.
    int id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // The page is the last bytes of its module's file.
        stringModule_ = WriteModule("strings" + std::to_string(id) + ".dll", {RcData(17603)});
        // Only the bitmap module is cut; the string module lacks the id, so the search goes on to
        // this one.
        bitmapModule_ = WriteModule("bitmaps" + std::to_string(id) + ".dll", {Html(static_cast<uint16_t>(id), c.bytes)}, true);
        BeginContext(stringModule_, bitmapModule_, WriteStringFile(u""));
        control_->calls.clear();
        browser_.NavigateResource(id);
        // Found counts, even when nothing could be shown.
        EXPECT_EQ(browser_.m_nViewResourceID, id);
        EXPECT_EQ(Written(), c.written);
        const bool wrote = std::any_of(control_->calls.begin(), control_->calls.end(),
                                       [](const std::string& call) { return call.starts_with("Write"); });
        // An empty page must not reach WriteDocument at all, as the control would record even an
        // empty write.
        EXPECT_EQ(wrote, !c.written.empty());
        // With nothing written there is nothing to click, so no sink is connected either.
        EXPECT_EQ(control_->sinkDocument() != 0, !c.written.empty());
        ++id;
    }
}

TEST_F(ResourcePagesTest, StringModuleFirstThenBitmapModuleElseNothing) {
    // Page 300 is in both modules with different texts, which shows which module answered.
    BeginShapedContext({Html(300, Bytes("<html>strings</html>"))},
                       {Html(300, Bytes("<html>bitmaps</html>")), Html(301, Bytes("<html>bitmaps only</html>"))});
    browser_.NavigateResource(300);
    EXPECT_EQ(Written(), u"<html>strings</html>");
    browser_.NavigateResource(301);
    EXPECT_EQ(Written(), u"<html>bitmaps only</html>");
    EXPECT_EQ(browser_.m_nViewResourceID, 301);

    // A page in neither module: the document is emptied twice and the shown id stays.
    control_->calls.clear();
    browser_.NavigateResource(999);
    // Comparing the whole list also catches extra or reordered calls. It has no Connect, so the
    // emptied page is left without a sink.
    EXPECT_EQ(control_->calls, (std::vector<std::string>{"Disconnect", "Close", "Open", "Refresh", "Close", "Open",
                                                          "Refresh"}));
    EXPECT_EQ(Written(), u"");
    EXPECT_EQ(browser_.m_nViewResourceID, 301);
    EXPECT_EQ(browser_.m_bNavigating, 0);
    EXPECT_TRUE(Traced("resource_ID = 999."));
}

TEST_F(ResourcePagesTest, ThePageOnDisplayOrABusyBrowserIsLeftAlone) {
    BeginShapedContext({Html(300, Bytes("<html>strings</html>"))});
    browser_.NavigateResource(300);
    control_->calls.clear();
    browser_.NavigateResource(300);
    EXPECT_TRUE(control_->calls.empty());
    EXPECT_TRUE(Traced("exit CSimpleBrowser::NavigateResource. - Same as view resource."));
    EXPECT_EQ(browser_.m_bNavigating, 0);

    // Any other page in between, and the same id shows again.
    browser_.Navigate(u"http://example.test/");
    // The scripted Navigate only records its call, so that navigation is still pending and this
    // request is turned away. The call list therefore shows nothing after it.
    browser_.NavigateResource(300);
    EXPECT_EQ(control_->calls, (std::vector<std::string>{"Disconnect", "Navigate http://example.test/"}));
    EXPECT_TRUE(Traced("exit CSimpleBrowser::NavigateResource - Processing Navigate."));
    // Ends the pending navigation. That 300 is then shown again proves that Navigate forgot the
    // resource id, or the request would count as the page on display.
    control_->FireNavigateComplete(u"http://example.test/");
    browser_.NavigateResource(300);
    EXPECT_EQ(browser_.m_nViewResourceID, 300);
    EXPECT_EQ(Written(), u"<html>strings</html>");
}

TEST_F(ResourcePagesTest, WithoutADocumentTheBlankPageIsAskedForAndNothingIsWritten) {
    BeginShapedContext({Html(300, Bytes("<html>strings</html>"))});
    // From here CurrentDocument answers 0 and writing would fail, although the control reports a
    // finished load.
    control_->ClearDocument();
    control_->readyState = platform::browser::ReadyState::Complete;
    browser_.NavigateResource(300);
    // Our own navigation is running, so the blank page is not asked for after all.
    EXPECT_TRUE(Traced("exit CSimpleBrowser::Navigate - Processing Navigate."));
    EXPECT_TRUE(std::none_of(control_->calls.begin(), control_->calls.end(),
                             [](const std::string& call) { return call.starts_with("Write") || call == "Open"; }));
    // The id is taken over although nothing was written, as for the empty pages above.
    EXPECT_EQ(browser_.m_nViewResourceID, 300);
}

// --- Readers of page markers ---------------------------------------------------------------

TEST_F(ResourcePagesTest, AlirHintsOfTheShownPage) {
    struct Case {
        std::vector<std::u16string> comments;
        BOOL result, maximize;
        int width, height;
    };
    // Outputs start at 10 by 20. As soon as one comment has content, the size becomes at least 575
    // by 360, so 400 by 200 is raised to that. A later comment overrides an earlier one (700, then
    // 650), digits count up to the first other character, and too large a number stops at
    // INT32_MAX. An unclosed value or a lower-case size name is ignored, while the other two
    // markers match in either case.
    const std::vector<Case> cases = {
        {{}, 0, 0, 10, 20},  // nothing to read: the outputs stay
        {{u"<!-- Advanced Low Ink Reminder -->", u"<!-- ALIRW=\"800\" -->", u"<!-- ALIRH=\"600\" -->"}, 1, 0, 800, 600},
        {{u"<!--advanced low ink reminder-->", u"<!--alirmaximize-->"}, 1, 1, 575, 360},
        {{u"<!-- ALIRW=\"400\" -->", u"<!-- ALIRH=\"200\" -->"}, 0, 0, 575, 360},
        {{u"<!-- ALIRW=\"900 -->", u"<!-- alirh=\"900\" -->"}, 0, 0, 575, 360},
        {{u"<!-- ALIRW=\"700\" -->", u"<!-- ALIRW=\"650px\" -->", u"<!-- ALIRH=\"99999999999\" -->"}, 0, 0, 650, INT32_MAX},
        {{u"<!-- -->"}, 0, 0, 10, 20},  // empty comments count for nothing
    };
    for (const Case& c : cases) {
        ScriptedBrowser::Document d;
        d.url = u"http://example.test/";
        d.comments = c.comments;
        // No load events are needed, as the hints are read from the document the control shows at
        // that moment.
        control_->SetDocument(d);
        BOOL maximize = 0;
        int width = 10, height = 20;
        EXPECT_EQ(browser_.GetAlirHints(maximize, width, height), c.result);
        EXPECT_EQ(maximize, c.maximize);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    // The traced lengths count the characters between the quotes: 3 for 800, 11 for the eleven
    // nines, and -1 where the closing quote is missing.
    EXPECT_TRUE(Traced("nWidthLength = 3"));
    EXPECT_TRUE(Traced("nWidthLength = -1"));
    EXPECT_TRUE(Traced("nHeightLength = 11"));
}

TEST_F(ResourcePagesTest, HtmlSourceIsReadWhole) {
    // Makes the bytes C3 A9 one character. Split between two chunks, they decode properly only if
    // the chunks are joined first.
    ASSERT_TRUE(platform::SetMachineSetting("ansi_codepage", "UTF-8"));
    // "é" straddles the first chunk's end; a page of whole chunks reads one empty chunk more.
    const std::string ansi = std::string(1023, 'a') + "\xC3\xA9" + "<!-- end -->";
    // 2 bytes of mark, 12 and 14 for the tags and 1400 for the letters make 1428 bytes, so this
    // page also spans more than one chunk.
    const std::u16string wide = u"<html>" + std::u16string(700, u'ש') + u"</html>";
    const std::vector<uint8_t> utf16 = Utf16(wide, true);
    const std::pair<std::string, std::u16string> cases[] = {
        {ansi, std::u16string(1023, u'a') + u"é<!-- end -->"},
        {std::string(utf16.begin(), utf16.end()), wide},
        {std::string(2048, 'b'), std::u16string(2048, u'b')},
        {"", u""},
    };
    int n = 0;
    for (const auto& [bytes, expected] : cases) {
        const fs::path file = sandbox_.WriteFile("page" + std::to_string(n++) + ".htm", bytes);
        // n has already moved on here, so a failure message shows one more than the number in the
        // file's name.
        EXPECT_EQ(CSimpleBrowser::GetHtmlSource(u"file://" + Wide(file)), expected) << n;
    }
    EXPECT_TRUE(Traced("GetHtmlSource 3"));

    // Nothing to open: no reading.
    const size_t before = Trace().size();
    EXPECT_EQ(CSimpleBrowser::GetHtmlSource(u"file://" + Wide(sandbox_.Path("missing.htm"))), u"");
    EXPECT_EQ(CSimpleBrowser::GetHtmlSource(u"nonsense"), u"");
    const std::string trace = Trace().substr(before);
    // Both a missing file and a text that is no address pass through steps 1, 2 and 4 and return
    // an empty text, without the reading step 3.
    for (const char* line : {"GetHtmlSource 1", "GetHtmlSource 2", "GetHtmlSource 4"})
        EXPECT_NE(trace.find(Line(line)), std::string::npos) << line;
    EXPECT_EQ(trace.find(Line("GetHtmlSource 3")), std::string::npos);
}

}  // namespace
}  // namespace inkpopup::browser
