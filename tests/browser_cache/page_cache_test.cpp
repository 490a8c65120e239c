// The page cache of the browser host: the printer's folder, saving the shown page and its
// images from a loopback server, removal of a half-saved cache, and the expiry dates of
// saved and shown pages against a set clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "browser/picture_header.h"
#include "browser/simple_browser.h"
#include "browser_host_fixture.h"
#include "tests/support/page_server.h"
#include "tests/support/scripted_server.h"
#include "platform/core/root.h"
#include "platform/kernel/clock.h"
#include "platform/spooler/spooler.h"

namespace inkpopup::browser {
namespace {

namespace fs = std::filesystem;
namespace sp = platform::spooler;
using inkpopup::testing::PageServer;
using inkpopup::testing::ScriptedBrowser;
using platform::kernel::ScopedClock;
using platform::kernel::SYSTEMTIME;

std::u16string U(const std::string& s) { return text::FromUtf8(s); }

SYSTEMTIME Day(int year, int month, int day) {
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = 12;
    return t;
}

class PageCacheTest : public inkpopup::testing::BrowserHostTest {
protected:
    void SetUp() override {
        // The loopback server must be reached directly, whatever proxy the machine names.
        ::setenv("no_proxy", "*", 1);
        ::setenv("NO_PROXY", "*", 1);
        AddPrinter(u"Office Printer", u"VK Series 5");
        browser_.SetPrinterNameReader([this] { return printer_; });
        ASSERT_TRUE(browser_.CreateFromPlaceholder(parent_.hwnd()));
        control_ = factory_.last();
        ASSERT_NE(control_, nullptr);
    }

    static void AddPrinter(const std::u16string& name, const std::u16string& driver) {
        sp::DriverInfo3 d;
        d.name = driver;
        d.driverPath = u"/opt/vornak/driver.so";
        ASSERT_EQ(sp::AddDriver(d), 0u);
        sp::PrinterInfo2 p;
        p.printerName = name;
        p.driverName = driver;
        p.portName = u"USB001";
        ASSERT_EQ(sp::AddPrinter(p), 0u);
    }

    fs::path CacheFolder() const { return platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / "VK Series 5"; }

    // Shows a page with these images (each as src and absolute href).
    void ShowPage(const std::string& url, const std::vector<std::string>& hrefs) {
        ScriptedBrowser::Document d;
        d.url = U(url);
        for (const std::string& href : hrefs) d.images.push_back({u"pic", U(href)});
        control_->LoadPage(std::move(d));
        control_->readyState = platform::browser::ReadyState::Complete;
    }

    // Every regular file below a folder, relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::u16string printer_ = u"Office Printer";
    CSimpleBrowser browser_;
    ScriptedBrowser* control_ = nullptr;
};

// ---- Folders --------------------------------------------------------------------------

// The printer's folder is found through its driver; it is made only when asked for.
TEST_F(PageCacheTest, CacheFolderIsNamedAfterThePrintersDriverAndMadeOnlyOnRequest) {
    EXPECT_EQ(browser_.GetSaveDocumentPath(0), u"");
    EXPECT_EQ(browser_.GetShortcutFile(0), u"");
    EXPECT_FALSE(fs::exists(platform::CommonAppDataFolder() / "VORNAK"));

    const std::u16string folder = U(CacheFolder().string());
    EXPECT_EQ(browser_.GetShortcutFile(1), folder + u"/default.htm");
    EXPECT_TRUE(fs::is_directory(CacheFolder()));
    EXPECT_EQ(browser_.GetSaveDocumentPath(0), folder);
    EXPECT_EQ(browser_.GetSaveDocumentPath(2), folder);

    // The delete-cache path needs no printer and checks nothing.
    const std::u16string monitor = U((platform::CommonAppDataFolder() / "VORNAK" / "QVM3").string());
    EXPECT_EQ(CSimpleBrowser::GetNavigateHistoryPath(u""), monitor);
    EXPECT_EQ(CSimpleBrowser::GetNavigateHistoryPath(u"Other Driver"), monitor + u"/Other Driver");

    printer_ = u"No Such Printer";
    EXPECT_EQ(browser_.GetSaveDocumentPath(1), u"");
    EXPECT_EQ(browser_.GetShortcutFile(1), u"");
}

// A driver name that could address a folder other than its own gets no cache.
TEST_F(PageCacheTest, DriverNameThatIsNotAPlainFolderNameGetsNoCache) {
    AddPrinter(u"Odd Printer", u"..");
    printer_ = u"Odd Printer";
    EXPECT_EQ(browser_.GetSaveDocumentPath(1), u"");
    EXPECT_EQ(FilesBelow(platform::CommonAppDataFolder()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(platform::CommonAppDataFolder() / "VORNAK" / "QVM3" / ".." / "default.htm"));
}

TEST_F(PageCacheTest, ImageSubPathIsTheImagesFolderBelowThePagesFolder) {
    struct Case {
        const char16_t* page;
        const char16_t* image;
        const char16_t* sub;
    } cases[] = {
        {u"host/dir", u"host/dir/img", u"img"},
        {u"host/dir", u"HOST/DIR/Img/Small", u"Img/Small"},  // compared without case, kept as written
        {u"//host/dir", u"//host/dir/img", u"img"},
        {u"host/dir", u"host/dir", u""},                    // the page's own folder
        {u"host/dir", u"host/dir2/img", u""},               // a sibling folder, not below
        {u"host/dir", u"cdn/host/dir/img", u""},             // another host
        {u"host/dir", u"host", u""},
        {u"", u"host/dir/img", u""},
        {u"host/dir", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::ToUtf8(c.page) + " | " + text::ToUtf8(c.image));
        EXPECT_EQ(CSimpleBrowser::GetImageSubPath(c.page, c.image), c.sub);
    }
}

TEST_F(PageCacheTest, SubFoldersAreMadeLevelByLevelAndNeverOutsideTheBase) {
    const fs::path base = sandbox_.Path("base");
    fs::create_directories(base);
    const std::u16string b = U(base.string());
    EXPECT_EQ(CSimpleBrowser::CreateSubFolders(b, u""), 1);
    EXPECT_EQ(CSimpleBrowser::CreateSubFolders(b, u"img//small/"), 1);
    EXPECT_TRUE(fs::is_directory(base / "img" / "small"));
    EXPECT_EQ(CSimpleBrowser::CreateSubFolders(b, u"img/small"), 1);  // all present

    sandbox_.WriteFile("base/file", "x");
    EXPECT_EQ(CSimpleBrowser::CreateSubFolders(b, u"file/below"), 0);
    for (const std::u16string& sub : {std::u16string(u".."), std::u16string(u"img/../../out"), std::u16string(u"./img"),
                                      std::u16string(u"a\\b"), std::u16string(u"img/..\0x", 8)}) {
        SCOPED_TRACE(text::ToUtf8(sub));
        EXPECT_EQ(CSimpleBrowser::CreateSubFolders(b, sub), 0);
    }
    EXPECT_FALSE(fs::exists(sandbox_.Path("out")));
    EXPECT_EQ(CSimpleBrowser::CreateSubFolders(u"", u"img"), 0);
}

// ---- Saving ---------------------------------------------------------------------------

// The page is fetched again after its images; an image below the page's folder keeps its
// place, one from another host lands in the cache folder itself.
TEST_F(PageCacheTest, SavesThePageAndItsImagesIntoThePrintersFolder) {
    TraceOn();
    PageServer server;
    server.Serve("/banner/page.htm", "<html>page</html>");
    server.Serve("/banner/img/a.gif", "GIF-A");
    server.Serve("/pics/b.gif", "GIF-B");
    const std::string otherHost = "http://localhost:" + server.Url("").substr(server.Url("").rfind(':') + 1);
    ShowPage(server.Url("/banner/page.htm"), {server.Url("/banner/img/a.gif"), otherHost + "/pics/b.gif"});
    control_->document()->images.push_back({std::nullopt, U(server.Url("/never.gif"))});  // no src: not an image to save

    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_EQ(FilesBelow(CacheFolder()), (std::vector<std::string>{"b.gif", "default.htm", "img/a.gif"}));
    EXPECT_EQ(inkpopup::testing::ReadFile(CacheFolder() / "default.htm"), "<html>page</html>");
    EXPECT_EQ(inkpopup::testing::ReadFile(CacheFolder() / "img" / "a.gif"), "GIF-A");
    EXPECT_EQ(inkpopup::testing::ReadFile(CacheFolder() / "b.gif"), "GIF-B");
    EXPECT_EQ(server.Requested(), (std::vector<std::string>{"/banner/img/a.gif", "/pics/b.gif", "/banner/page.htm"}));

    const std::string trace = Trace();
    const std::string shortcut = CacheFolder().string() + "/default.htm";
    for (const std::string& line :
         {std::string("enter CSimpleBrowser::SaveDocument."), std::string("bBusy = 0."),
          "csShortcutFile = " + shortcut + ".", std::string("enter CSimpleBrowser::CashingOnHtml."),
          std::string("bReadyCashing = 1."), std::string("exit  CSimpleBrowser::CashingOnHtml."),
          std::string("bCashReady = 1."), std::string("bSaved = 1."), std::string("exit  CSimpleBrowser::SaveDocument.")}) {
        EXPECT_NE(trace.find(line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(trace.find("Delete it"), std::string::npos);
}

// The first image that cannot be fetched ends the save, and the printer's folder goes
// with everything in it (an older copy included); the worker is still told to stop.
TEST_F(PageCacheTest, AFailedImageRemovesTheHalfSavedCache) {
    TraceOn();
    PageServer server;
    server.Serve("/banner/page.htm", "<html>new</html>");
    server.Serve("/banner/img/b.gif", "GIF-B");
    sandbox_.WriteFile(fs::relative(CacheFolder() / "default.htm", sandbox_.root()).string(), "<html>old</html>");
    ShowPage(server.Url("/banner/page.htm"),
             {server.Url("/banner/img/missing.gif"), server.Url("/banner/img/b.gif")});

    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));
    EXPECT_EQ(server.Requested(), std::vector<std::string>{"/banner/img/missing.gif"});
    const std::string trace = Trace();
    EXPECT_NE(trace.find("bCashReady = 0.\r\n"), std::string::npos);
    EXPECT_NE(trace.find("Delete it, csCrushPath = " + CacheFolder().string() + ".\r\n"), std::string::npos);
}

// The page's process ends as the save asks for its pictures: no answer comes, or a blank
// page that took its place answers with none. The pictures are unknown and nothing is kept
// (a copy of the page alone would show without them), not even the old copy.
TEST_F(PageCacheTest, APageLostWhileItIsSavedIsNotKept) {
    TraceOn();
    PageServer server;
    server.Serve("/banner/page.htm", "<html>new</html>");
    server.Serve("/banner/img/b.gif", "GIF-B");
    const std::function<void(ScriptedBrowser&)> losses[] = {
        [](ScriptedBrowser& c) { c.ClearDocument(); },
        [](ScriptedBrowser& c) { c.SetDocument(ScriptedBrowser::Document{}); },
    };
    for (const auto& lose : losses) {
        sandbox_.WriteFile(fs::relative(CacheFolder() / "default.htm", sandbox_.root()).string(), "<html>old</html>");
        ShowPage(server.Url("/banner/page.htm"), {server.Url("/banner/img/b.gif")});
        control_->onImagesQuestion = [&] {
            control_->onImagesQuestion = nullptr;
            lose(*control_);
        };
        EXPECT_EQ(browser_.SaveDocument(), 1);
        EXPECT_FALSE(fs::exists(CacheFolder()));
        EXPECT_NE(Trace().find("bCashReady = 0.\r\n"), std::string::npos);
    }
    EXPECT_EQ(Trace().find("bCashReady = 1."), std::string::npos);
}

// A page cannot place files outside the printer's folder: an image address whose last
// levels step upwards is not fetched, and the save fails as for a missing image.
TEST_F(PageCacheTest, AnImagePathLeavingTheCacheFolderIsRefused) {
    PageServer server;
    server.Serve("/banner/page.htm", "<html>page</html>");
    for (const std::string& href : {server.Url("/banner/img/a.gif?v=/../../../../../../escaped"),
                                    server.Url("/banner/x?/../../..")}) {
        SCOPED_TRACE(href);
        ShowPage(server.Url("/banner/page.htm"), {href});
        EXPECT_EQ(browser_.SaveImage(U(server.Url("/banner/page.htm")), U(href)), 0);
        EXPECT_EQ(browser_.SaveDocument(), 1);
        EXPECT_FALSE(fs::exists(CacheFolder()));
    }
    EXPECT_EQ(server.Requested(), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(sandbox_.root() / "ProgramData"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(sandbox_.Path("escaped")));
}

// A page that names local files among its images has nothing copied: the file address is
// refused like a missing image, so the save fails and no part of the page stays cached.
TEST_F(PageCacheTest, LocalFilesNamedByAPageAreNeverCopied) {
    const fs::path secret = sandbox_.WriteFile("home/secret.txt", "local secret");
    PageServer server;
    server.Serve("/banner/page.htm", "<html>page</html>");
    server.Serve("/banner/img/a.gif", "GIF-A");
    for (const std::string& href : {"file://" + secret.string(), "file:" + secret.string()}) {
        SCOPED_TRACE(href);
        ShowPage(server.Url("/banner/page.htm"), {server.Url("/banner/img/a.gif"), href});
        EXPECT_EQ(browser_.SaveImage(U(server.Url("/banner/page.htm")), U(href)), 0);
        EXPECT_EQ(browser_.SaveDocument(), 1);
        EXPECT_FALSE(fs::exists(CacheFolder()));
    }
    // A page shown from a file is not copied either, and the printer's copy stays (it may
    // be that very file, shown again).
    ShowPage("file://" + secret.string(), {});
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));
    const fs::path copy =
        sandbox_.WriteFile(fs::relative(CacheFolder() / "default.htm", sandbox_.root()).string(), "<html>copy</html>");
    ShowPage("file://" + copy.string(), {});
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_EQ(inkpopup::testing::ReadFile(copy), "<html>copy</html>");
    fs::remove_all(CacheFolder());
    EXPECT_EQ(FilesBelow(sandbox_.root() / "ProgramData"), std::vector<std::string>{});
    EXPECT_EQ(server.Requested(), (std::vector<std::string>{"/banner/img/a.gif", "/banner/img/a.gif"}));
}

// ---- Hostile pages ---------------------------------------------------------------------

std::string BigEndian32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// The start of a PNG: signature and IHDR with the given size (no CRC check is made).
std::string PngHead(uint32_t width, uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + BigEndian32(width) + BigEndian32(height) +
           std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}
std::string GifHead(uint16_t width, uint16_t height) {
    return std::string("GIF89a") + static_cast<char>(width & 0xFF) + static_cast<char>(width >> 8) +
           static_cast<char>(height & 0xFF) + static_cast<char>(height >> 8) + std::string("\0\0\0", 3);
}
// A JPEG with an APP0 segment of `appBytes` before its frame header.
std::string JpegHead(uint16_t width, uint16_t height, size_t appBytes = 14) {
    std::string j("\xFF\xD8\xFF\xE0", 4);
    j.push_back(static_cast<char>((appBytes + 2) >> 8));
    j.push_back(static_cast<char>((appBytes + 2) & 0xFF));
    j += std::string(appBytes, 'J');
    j += std::string("\xFF\xFF\xC2\x00\x11\x08", 6);  // a fill byte, then a progressive frame
    j.push_back(static_cast<char>(height >> 8));
    j.push_back(static_cast<char>(height & 0xFF));
    j.push_back(static_cast<char>(width >> 8));
    j.push_back(static_cast<char>(width & 0xFF));
    return j + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

TEST(PictureHeader, TheDeclaredSizeIsReadFromTheFirstBytesOnly) {
    struct Case {
        std::string head;
        PictureFormat format;
        bool readable;
        uint32_t width, height;
    } cases[] = {
        {PngHead(60000, 60000), PictureFormat::Png, true, 60000, 60000},
        {PngHead(600, 130).substr(0, 23), PictureFormat::Png, false, 0, 0},  // cut short
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + std::string(8, '\1'), PictureFormat::Png, false, 0, 0},
        {GifHead(60000, 1), PictureFormat::Gif, true, 60000, 1},
        {"GIF87a\x58", PictureFormat::Gif, false, 0, 0},
        {JpegHead(600, 130), PictureFormat::Jpeg, true, 600, 130},
        {JpegHead(60000, 60000, 60000), PictureFormat::Jpeg, true, 60000, 60000},
        {JpegHead(600, 130).substr(0, 28), PictureFormat::Jpeg, false, 0, 0},
        {std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), PictureFormat::Jpeg, false, 0, 0},  // a scan before any frame
        {std::string("\xFF\xD8\xFF\xE0\x00\x01", 6), PictureFormat::Jpeg, false, 0, 0},  // a length below 2
        {"GIF-A", PictureFormat::Unknown, false, 0, 0},
        {"", PictureFormat::Unknown, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 6));
        const DeclaredPictureSize size = ReadDeclaredPictureSize(c.head);
        EXPECT_EQ(size.format, c.format);
        EXPECT_EQ(size.readable, c.readable);
        if (c.readable) {
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
        }
    }
}

// A picture that declares more pixels than a banner could show, one whose header cannot
// be read, or one too long is not kept, and with it nothing of the page; pictures of a
// banner's size and files of other kinds are.
TEST_F(PageCacheTest, PicturesTooLargeForABannerFailTheSave) {
    TraceOn();
    struct Case {
        const char* name;
        std::string body;
        bool kept;
    } cases[] = {
        {"wide.png", PngHead(60000, 60000), false},
        {"square.gif", GifHead(60000, 60000), false},
        {"tall.gif", GifHead(1, 60000), true},  // 60000 pixels in all
        {"huge.jpg", JpegHead(60000, 60000, 1000), false},
        {"many.png", PngHead(4097, 4096), false},
        {"empty.png", PngHead(0, 130), false},
        {"broken.png", PngHead(600, 130).substr(0, 20), false},
        {"long.gif", GifHead(600, 130) + std::string((8u << 20) + 1, 'x'), false},
        {"banner.png", PngHead(600, 130) + std::string(100000, 'x'), true},
        {"largest.png", PngHead(4096, 4096), true},
        {"photo.jpg", JpegHead(1024, 768, 60000), true},
        {"other.svg", "<svg width='60000' height='60000'/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageServer server;
        server.Serve("/banner/page.htm", "<html>page</html>");
        server.Serve(std::string("/banner/img/") + c.name, PageServer::Answer{200, "image/png", c.body});
        ShowPage(server.Url("/banner/page.htm"), {server.Url(std::string("/banner/img/") + c.name)});
        EXPECT_EQ(browser_.SaveDocument(), 1);
        if (c.kept) {
            EXPECT_EQ(FilesBelow(CacheFolder()), (std::vector<std::string>{"default.htm", std::string("img/") + c.name}));
        } else {
            EXPECT_FALSE(fs::exists(CacheFolder()));
        }
        fs::remove_all(CacheFolder());
    }
    EXPECT_NE(Trace().find("SaveImage : refused picture of 60000 x 60000 pixels.\r\n"), std::string::npos);
}

// The pictures of one page together have a limit of their own, and so has the page.
TEST_F(PageCacheTest, APageWhosePicturesOrItselfAreTooLongIsNotKept) {
    PageServer server;
    server.Serve("/banner/page.htm", "<html>page</html>");
    server.Serve("/banner/long.htm", std::string((1u << 20) + 1, ' '));
    std::vector<std::string> pictures;
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/banner/img/p" + std::to_string(i) + ".png";
        server.Serve(path, PageServer::Answer{200, "image/png", PngHead(600, 130) + std::string(7u << 20, 'x')});
        pictures.push_back(server.Url(path));
    }
    ShowPage(server.Url("/banner/page.htm"), {pictures.begin(), pictures.begin() + 4});
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_EQ(FilesBelow(CacheFolder()).size(), 5u);  // 28 MiB of pictures
    ShowPage(server.Url("/banner/page.htm"), pictures);
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));  // the fifth passes 32 MiB
    ShowPage(server.Url("/banner/long.htm"), {});
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

// A close abandons a save whose picture no longer arrives: the save ends at once as a
// failed one (nothing half saved stays, no part file), and no later save starts.
TEST_F(PageCacheTest, AnAbandonedSaveEndsAndLeavesNothing) {
    inkpopup::testing::ScriptedServer faults;
    inkpopup::testing::ScriptedServer::Reply stall =
        inkpopup::testing::ScriptedServer::Http(200, PngHead(600, 130) + std::string(100000, 'x'));
    stall.dropAfter = stall.bytes.size() / 2;
    stall.stallAfterwards = true;
    faults.On("/banner/img/slow.png", stall);
    faults.On("/banner/page.htm", inkpopup::testing::ScriptedServer::Http(200, "<html>page</html>"));
    sandbox_.WriteFile(fs::relative(CacheFolder() / "default.htm", sandbox_.root()).string(), "<html>old</html>");
    ShowPage(faults.Url("/banner/page.htm"), {faults.Url("/banner/img/slow.png")});
    BOOL saved = 0;
    std::thread worker([&] { saved = browser_.SaveDocument(); });
    for (int i = 0; i < 500 && !fs::exists(CacheFolder() / "img"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    browser_.AbandonSaving();
    worker.join();
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(fs::exists(CacheFolder()));
    const size_t asked = faults.RequestLines().size();
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_EQ(faults.RequestLines().size(), asked);
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

// Part files that downloads of a killed popup left in the printer's folder (nobody holds
// them) are removed by the next save; the save itself leaves none.
TEST_F(PageCacheTest, TheNextSaveSweepsPartFilesOfKilledDownloads) {
    PageServer server;
    server.Serve("/banner/page.htm", "<html>page</html>");
    server.Serve("/banner/img/a.gif", "GIF-A");
    const std::string folder = fs::relative(CacheFolder(), sandbox_.root()).string();
    sandbox_.WriteFile(folder + "/.default.htm.Ab3dE9.part", "half a page");
    sandbox_.WriteFile(folder + "/img/.b.gif.xY7pQ2.part", "half a picture");
    ShowPage(server.Url("/banner/page.htm"), {server.Url("/banner/img/a.gif")});
    EXPECT_EQ(browser_.SaveDocument(), 1);
    EXPECT_EQ(FilesBelow(CacheFolder()), (std::vector<std::string>{"default.htm", "img/a.gif"}));
}

// When the worker should try again, and when it may stop without saving.
TEST_F(PageCacheTest, SaveDocumentWaitsForTheControlAndSkipsBlankPages) {
    TraceOn();
    PageServer server;
    ShowPage(server.Url("/banner/page.htm"), {});
    control_->busy = true;
    EXPECT_EQ(browser_.SaveDocument(), 0);
    control_->busy = false;
    control_->readyState = platform::browser::ReadyState::Interactive;
    EXPECT_EQ(browser_.SaveDocument(), 1);
    control_->readyState = platform::browser::ReadyState::Complete;
    control_->ClearDocument();
    EXPECT_EQ(browser_.SaveDocument(), 0);
    for (const std::u16string& url : {std::u16string(u"about:blank"), std::u16string(u"ABOUT:Blank")}) {
        ShowPage(text::ToUtf8(url), {});
        EXPECT_EQ(browser_.SaveDocument(), 1);
    }
    ShowPage("", {});
    EXPECT_EQ(browser_.SaveDocument(), 0);

    EXPECT_EQ(server.Requested(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(platform::CommonAppDataFolder() / "VORNAK"));
    const std::string trace = Trace();
    for (const char* line : {"bBusy = 1.", "nState = READYSTATE_INTERACTIVE.", "bSaved = 0.",
                             "exit : csCurrentUrl = ABOUT:BLANK.", "exit : csCurrentUrl.IsEmpty."}) {
        EXPECT_NE(trace.find(std::string(line) + "\r\n"), std::string::npos) << line;
    }
}

TEST_F(PageCacheTest, CashingOnHtmlNeedsAnAddressAndAFile) {
    TraceOn();
    EXPECT_EQ(browser_.CashingOnHtml(u"", u"/nowhere/default.htm"), 0);
    EXPECT_EQ(browser_.CashingOnHtml(u"http://127.0.0.1:1/page.htm", u""), 0);
    EXPECT_NE(Trace().find("exit CSimpleBrowser::CashingOnHtml - failed, target is none.\r\n"), std::string::npos);
}

// ---- Expiry ---------------------------------------------------------------------------

TEST_F(PageCacheTest, SplitExpiryDateTrimsEachPart) {
    struct Case {
        const char16_t* text;
        const char16_t *year, *month, *day;
        int complete;
    } cases[] = {
        {u"2013/12/31", u"2013", u"12", u"31", 1},
        {u" \t2013 / 12\t/ 31 \r\n", u"2013", u"12", u"31", 1},
        {u"13/1/2", u"13", u"1", u"2", 1},
        {u"2013/12", u"2013", u"12", u"", 0},
        {u"2013", u"2013", u"", u"", 0},
        {u"//", u"", u"", u"", 0},
        {u"", u"", u"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::ToUtf8(c.text));
        std::u16string y = u"x", m = u"x", d = u"x";
        EXPECT_EQ(CSimpleBrowser::SplitExpiryDate(c.text, y, m, d), c.complete);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

TEST_F(PageCacheTest, DatesBeforeTodayAndInvalidDatesAreExpired) {
    TraceOn();
    struct Case {
        SYSTEMTIME today;
        const char16_t* date;
        int expired;
    } cases[] = {
        {Day(2026, 6, 15), u"2026/6/15", 0},   // today
        {Day(2026, 6, 15), u"2026/6/14", 1},   // yesterday
        {Day(2026, 6, 15), u"2027/6/15", 0},   // a year ahead
        {Day(2026, 6, 15), u"2026/5/31", 1},
        {Day(2026, 6, 15), u"2026/07/01", 0},
        {Day(2026, 6, 15), u"26/6/15", 0},     // two digits: this century
        {Day(2026, 6, 15), u"13/12/31", 1},    // 2013
        {Day(2026, 6, 15), u"013/12/31", 1},   // three digits
        {Day(2026, 6, 15), u"02027/1/1", 1},   // five digits
        {Day(2026, 6, 15), u" 2030 / 1 / 1 ", 0},
        {Day(2026, 6, 15), u"2030/0/1", 1},
        {Day(2026, 6, 15), u"2030/13/1", 1},
        {Day(2026, 6, 15), u"2030/1/0", 1},
        {Day(2026, 6, 15), u"2030/1/32", 1},
        {Day(2026, 6, 15), u"2030/x/1", 1},
        {Day(2026, 6, 15), u"2030/1", 1},
        {Day(2026, 6, 15), u"", 1},
        {Day(2026, 12, 31), u"2027/1/1", 0},   // across the year end
        {Day(2026, 12, 31), u"2026/12/30", 1},
        {Day(2027, 1, 1), u"2026/12/31", 1},
        {Day(2027, 1, 1), u"27/1/1", 0},
        {Day(2100, 1, 1), u"99/12/31", 0},    // 2199: the century of today
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::ToUtf8(c.date) + " on " + std::to_string(c.today.wYear) + "-" +
                     std::to_string(c.today.wMonth) + "-" + std::to_string(c.today.wDay));
        ScopedClock clock(c.today, 1000);
        std::u16string y, m, d;
        CSimpleBrowser::SplitExpiryDate(c.date, y, m, d);
        EXPECT_EQ(CSimpleBrowser::IsDateExpired(y, m, d), c.expired);
    }
    EXPECT_NE(Trace().find("Got date is [2026 / 6 / 15].\r\n"), std::string::npos);
}

// The saved page's date comes from one META line before the body, single quotes around
// EXPIRES and the value as it stands.
TEST_F(PageCacheTest, CachedPageDateIsReadFromItsMetaLine) {
    ScopedClock clock(Day(2026, 6, 15), 1000);
    struct Case {
        const char* name;
        const char* html;
        int expired;
        int hasDate;
    } cases[] = {
        {"valid", "<html>\n<head>\n<meta http-equiv='Expires' content=2030/1/1>\n</head>\n", 0, 1},
        {"spacing", "<HTML><HEAD>\r\n  \t<  META  HTTP-EQUIV =  ' expires '  CONTENT = 2030 / 1 / 1  >\r\n</HEAD>", 0, 1},
        {"self-closing", "<head>\n<meta http-equiv='EXPIRES' content=2030/1/1 />\n", 0, 1},
        {"past", "<head>\n<meta http-equiv='EXPIRES' content=2026/6/14>\n", 1, 1},
        {"today", "<head>\n<meta http-equiv='EXPIRES' content=26/6/15>\n", 0, 1},
        {"double quotes", "<head>\n<meta http-equiv=\"EXPIRES\" content=2030/1/1>\n", 1, 0},
        {"quoted value", "<head>\n<meta http-equiv='EXPIRES' content='2030/1/1'>\n", 1, 1},
        {"after head", "<head>\n</head>\n<meta http-equiv='EXPIRES' content=2030/1/1>\n", 1, 0},
        {"after body", "<body>\n<meta http-equiv='EXPIRES' content=2030/1/1>\n", 1, 0},
        {"same line as head end", "<meta http-equiv='EXPIRES' content=2030/1/1></head>\n", 1, 0},
        {"other meta first", "<meta http-equiv='Refresh' content=5>\n<meta http-equiv='EXPIRES' content=2030/1/1>\n",
         0, 1},
        {"no date", "<html><head><title>x</title></head><body></body></html>", 1, 0},
        {"no closing bracket", "<meta http-equiv='EXPIRES' content=2030/1/1\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = sandbox_.WriteFile(std::string("pages/") + c.name + ".htm", c.html);
        BOOL hasDate = -1;
        EXPECT_EQ(CSimpleBrowser::IsCachedPageExpired(U(file.string()), &hasDate), c.expired);
        EXPECT_EQ(hasDate, c.hasDate);
    }
    BOOL hasDate = -1;
    EXPECT_EQ(CSimpleBrowser::IsCachedPageExpired(U(sandbox_.Path("missing.htm").string()), &hasDate), 1);
    EXPECT_EQ(hasDate, 0);
}

// The shown page's META elements: the first complete EXPIRES date decides; without one
// the page is not expired.
TEST_F(PageCacheTest, ShownDocumentIsExpiredOnlyByACompletePastDate) {
    ScopedClock clock(Day(2026, 6, 15), 1000);
    using Meta = platform::browser::MetaElement;
    struct Case {
        const char* name;
        std::vector<Meta> metas;
        int expired;
    } cases[] = {
        {"past", {{u"expires", u"2026/6/14"}}, 1},
        {"today", {{u"EXPIRES", u"2026/6/15"}}, 0},
        {"first complete decides", {{u"Expires", u"2020/1"}, {u"Expires", u" 2020 / 1 / 1 "}, {u"Expires", u"2030/1/1"}}, 1},
        {"invalid but complete", {{u"EXPIRES", u"2030/13/1"}}, 1},
        {"incomplete only", {{u"EXPIRES", u"2020/1"}}, 0},
        {"other meta", {{u"Refresh", u"2020/1/1"}, {std::nullopt, u"2020/1/1"}}, 0},
        {"no content", {{u"EXPIRES", std::nullopt}}, 0},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrowser::Document d;
        d.url = u"http://banner.example/page.htm";
        d.metas = c.metas;
        control_->SetDocument(std::move(d));
        EXPECT_EQ(browser_.IsDocumentExpired(), c.expired);
    }
    control_->ClearDocument();
    EXPECT_EQ(browser_.IsDocumentExpired(), 0);
}

}  // namespace
}  // namespace inkpopup::browser
