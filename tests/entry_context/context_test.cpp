/*
 * Checks how the application object sets up and tears down what a popup needs, using sample
 * modules and files in a sandbox. BeginPopupContext fills a string slot and a bitmap slot, each
 * owning a loaded module or borrowing a handle, and points the framework's resource handle at the
 * string module. EndPopupContext releases the modules and puts the handle back. The tests take a
 * slot alone first, then Begin and End in pairs, then text lookups in the string file. The
 * framework's handles are shared by the whole process, so the fixture resets them around each
 * test.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/context/product_resource.h"
#include "entry/context/string_file.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using entry::CDialogFramework;
using entry::CK_R72MUVApp;
using entry::CProductResource;
using win::HINSTANCE;

std::u16string Wide(const fs::path& p) { return text::FromUtf8(p.string()); }
// The context takes UTF-16 paths while the samples are found by narrow names, so the path goes
// through UTF-8 on the way.
std::u16string SampleWide(const char* name) { return Wide(SampleModule(name)); }

// A context test starts with the framework as the module leaves it at load.
class ContextTest : public SandboxTest {
protected:
    void SetUp() override { CDialogFramework::Reset(); }
    // Resetting here as well keeps a handle that a test changed, such as the null resource handle
    // set further down, from reaching whatever runs next in the process.
    void TearDown() override { CDialogFramework::Reset(); }

    // The driver goes in first because the printer entry refers to it by name. The helper returns
    // void, as googletest's ASSERT macros require of the function that holds them.
    void AddPrinter(const std::u16string& name, const std::u16string& driver) {
        namespace sp = platform::spooler;
        sp::DriverInfo3 d;
        d.name = driver;
        d.driverPath = u"/opt/vornak/" + driver + u".so";
        ASSERT_EQ(sp::AddDriver(d), 0u);
        sp::PrinterInfo2 p;
        p.printerName = name;
        p.driverName = driver;
        p.portName = u"USB001";
        ASSERT_EQ(sp::AddPrinter(p), 0u);
    }
};

// --- CProductResource ----------------------------------------------------------------

// The application object registers the gauge and track bar classes under the module's
// own instance for as long as it lives (unless the process's application object did so
// already, which then keeps them).
TEST_F(ContextTest, TheApplicationRegistersBothControlClassesForItsLifetime) {
    const HINSTANCE own = CDialogFramework::ModuleInstance();
    for (const char16_t* name : {u"VKInkMeterLIB", u"VKTrackBarLIB"}) {
        SCOPED_TRACE(text::ToUtf8(name));
        win::WNDCLASSEXW info{};
        // An application object made earlier in the process may hold the class already, so the
        // check after the inner scope compares with this state instead of expecting the class to
        // be gone.
        const bool before = win::GetClassInfoExW(own, name, &info) != 0;
        {
            CK_R72MUVApp app;
            EXPECT_EQ(app.RegistryKey(), u"Local TELMIRA VORNAK-Smart BRISVO");
            // Cleared so that the fields checked below come from this lookup and not from the one
            // before the object existed.
            info = win::WNDCLASSEXW{};
            ASSERT_TRUE(win::GetClassInfoExW(own, name, &info));
            EXPECT_EQ(info.style, win::CS_HREDRAW | win::CS_VREDRAW);
            EXPECT_EQ(info.cbWndExtra, 40);
            EXPECT_EQ(info.hbrBackground, nullptr);
            EXPECT_NE(info.hCursor, nullptr);
        }
        EXPECT_EQ(win::GetClassInfoExW(own, name, &info) != 0, before);
    }
}

TEST_F(ContextTest, LoadModuleRefusesMissingForeignAndDamagedFiles) {
    auto bytes = ReadFile(SampleModule(kStringModule));
    // The first half of a real module has a genuine beginning, so a check of the opening bytes
    // alone would let it through.
    auto truncated = sandbox_.WriteFile("cut.dll", bytes.substr(0, bytes.size() / 2));
    auto text = sandbox_.WriteFile("text.dll", "not a module at all");
    // One slot serves all three files: a refused load has to leave it empty, or the null check and
    // the final call with an empty name would fail.
    CProductResource slot;
    for (const fs::path& p : {sandbox_.Path("missing.dll"), truncated, text}) {
        EXPECT_EQ(slot.LoadModule(Wide(p)), 0) << p;
        EXPECT_EQ(slot.Module(), nullptr);
    }
    EXPECT_EQ(slot.LoadModule(u""), 0);  // nothing held, nothing freed
}

TEST_F(ContextTest, LoadModuleReplacesAndFreesWhatItHolds) {
    CProductResource slot;
    ASSERT_EQ(slot.LoadModule(SampleWide(kStringModule)), 1);
    // The handle is copied because the slot forgets it on the next load, and IsDataModule is then
    // asked whether the old module is still loaded.
    HINSTANCE first = slot.Module();
    EXPECT_EQ(slot.Path(), SampleWide(kStringModule));
    ASSERT_EQ(slot.LoadModule(SampleWide(kBitmapModule)), 1);
    EXPECT_FALSE(platform::resources::IsDataModule(first));
    HINSTANCE second = slot.Module();
    EXPECT_EQ(slot.LoadModule(u""), 1);  // it held one
    EXPECT_FALSE(platform::resources::IsDataModule(second));
    EXPECT_EQ(slot.Module(), nullptr);

    // A borrowed handle is never freed.
    HINSTANCE owned = platform::resources::LoadDataModule(SampleModule(kBitmapModule));
    {
        CProductResource borrower;
        borrower.Borrow(owned);
        EXPECT_TRUE(borrower.IsBorrowed());
        // The result is 1 because the slot held a handle, even though a borrowed one is only
        // dropped and not freed.
        EXPECT_EQ(borrower.LoadModule(u""), 1);
    }
    // Asked after the borrower's scope has closed, so this covers its destructor as well as the
    // explicit release.
    EXPECT_TRUE(platform::resources::IsDataModule(owned));
    // The test loaded this module itself, outside any slot, so it has to free it itself.
    platform::resources::FreeDataModule(owned);
}

TEST_F(ContextTest, BareNamesAreLookedUpInTheModulesOwnFolder) {
    const std::u16string folder = entry::OwnModuleFolder();
    // An empty folder would turn the copy's path below into one relative to the working directory.
    ASSERT_FALSE(folder.empty());
    // The test program is the module here; put a copy next to it under a name of its own.
    const std::string name = "ctx_" + std::to_string(getpid()) + "_vkpopstr.dll";
    // The process id in the name keeps test processes that run at the same time from sharing a
    // copy. With id 4711 the file is ctx_4711_vkpopstr.dll.
    const fs::path copy = fs::path(text::ToUtf8(folder)) / name;
    fs::copy_file(SampleModule(kStringModule), copy, fs::copy_options::overwrite_existing);
    CProductResource slot;
    // Written in another case, as Windows-era data files do.
    std::u16string asked = text::ToUpper(text::FromUtf8(name));
    EXPECT_EQ(slot.LoadModule(asked), 1);
    // The slot reports the file as it is spelled on disk. Asked for CTX_4711_VKPOPSTR.DLL, it
    // names ctx_4711_vkpopstr.dll.
    EXPECT_EQ(slot.Path(), Wide(copy));
    slot.LoadModule(u"");
    fs::remove(copy);
    // The same name now fails, which shows that the earlier load found the copy and not some other
    // file.
    EXPECT_EQ(slot.LoadModule(asked), 0);
}

// --- BeginPopupContext / EndPopupContext -----------------------------------------------

TEST_F(ContextTest, BothModulesMakeTheStringModuleTheResourceModuleUntilTheEnd) {
    CK_R72MUVApp app;
    const std::u16string strings = SampleWide(kStringModule);
    const std::u16string bitmaps = SampleWide(kBitmapModule);
    // No file is written at /x/UT.ini: the context is only expected to record that path and hand
    // it back, and it begins without the file.
    ASSERT_EQ(app.BeginPopupContext(strings.c_str(), bitmaps.c_str(), u"Printer A", u"/x/UT.ini"), 1);
    // Both handles are kept in locals because the slots are empty after EndPopupContext, when the
    // test still has to ask whether the modules were freed.
    HINSTANCE s = app.StringModule();
    HINSTANCE b = app.BitmapModule();
    EXPECT_NE(s, b);
    EXPECT_EQ(CDialogFramework::ResourceHandle(), s);
    EXPECT_EQ(app.StringModulePath(), strings);
    EXPECT_EQ(app.BitmapModulePath(), bitmaps);
    EXPECT_EQ(app.FriendlyName(), u"Printer A");
    EXPECT_EQ(app.StringFile(), u"/x/UT.ini");
    // This text comes from the bitmap module although the string module is the resource module at
    // this point.
    EXPECT_EQ(app.LoadBannerTitleResource(), u"Low Ink Reminder banner");

    app.EndPopupContext();
    EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());
    EXPECT_FALSE(platform::resources::IsDataModule(s));
    EXPECT_FALSE(platform::resources::IsDataModule(b));
    EXPECT_EQ(app.StringModule(), nullptr);
    EXPECT_EQ(app.FriendlyName(), u"");
    EXPECT_EQ(app.StringFile(), u"/x/UT.ini");  // kept until the next call
    EXPECT_EQ(app.LoadBannerTitleResource(), u"");  // the module itself has no strings
}

TEST_F(ContextTest, OneNameGivenBorrowsItsHandleForTheOtherSlot) {
    const std::u16string bitmaps = SampleWide(kBitmapModule);
    const std::u16string strings = SampleWide(kStringModule);
    {
        CK_R72MUVApp app;
        // A null name and an empty one both count as not given: this block passes null for the
        // strings, the next an empty name for the bitmaps.
        ASSERT_EQ(app.BeginPopupContext(nullptr, bitmaps.c_str(), u"P", nullptr), 1);
        EXPECT_EQ(app.StringModule(), app.BitmapModule());
        EXPECT_TRUE(app.ProductResources().String().IsBorrowed());
        HINSTANCE h = app.BitmapModule();
        app.EndPopupContext();
        // Two slots held this handle but only the bitmap slot owned it, so the module is released
        // through that one.
        EXPECT_FALSE(platform::resources::IsDataModule(h));
        EXPECT_EQ(app.StringFile(), u"");
    }
    {
        CK_R72MUVApp app;
        ASSERT_EQ(app.BeginPopupContext(strings.c_str(), u"", u"P", nullptr), 1);
        EXPECT_EQ(app.BitmapModule(), app.StringModule());
        EXPECT_TRUE(app.ProductResources().Bitmap().IsBorrowed());
        EXPECT_EQ(CDialogFramework::ResourceHandle(), app.StringModule());
        // The banner title comes from the bitmap slot, which is the string module here.
        EXPECT_EQ(app.LoadBannerTitleResource(), u"");
        app.EndPopupContext();
        EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());
    }
    {
        // A slot that borrows names the file it borrows, never the file of an earlier call.
        CK_R72MUVApp app;
        // The first round loads both modules so that the bitmap slot has a path of its own, which
        // must not reappear when the second round only borrows.
        ASSERT_EQ(app.BeginPopupContext(strings.c_str(), bitmaps.c_str(), u"P", nullptr), 1);
        app.EndPopupContext();
        EXPECT_EQ(app.BitmapModulePath(), u"");
        ASSERT_EQ(app.BeginPopupContext(strings.c_str(), u"", u"P", nullptr), 1);
        EXPECT_EQ(app.BitmapModulePath(), app.StringModulePath());
        EXPECT_EQ(app.StringModulePath(), strings);
        app.EndPopupContext();
    }
}

TEST_F(ContextTest, NoNamesBorrowTheFrameworksResourceModule) {
    CK_R72MUVApp app;
    // After the fixture's reset the framework's resource handle is the module itself, so that is
    // what both slots borrow, and ending the context must not disturb it.
    ASSERT_EQ(app.BeginPopupContext(nullptr, nullptr, u"P", nullptr), 1);
    EXPECT_EQ(app.StringModule(), CDialogFramework::ModuleInstance());
    EXPECT_EQ(app.BitmapModule(), CDialogFramework::ModuleInstance());
    app.EndPopupContext();
    EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());

    CDialogFramework::SetResourceHandle(nullptr);
    // With no names given and a null resource handle there is nothing to borrow, so the context
    // fails. EndPopupContext may still follow a failed begin.
    EXPECT_EQ(app.BeginPopupContext(u"", u"", u"P", nullptr), 0);
    app.EndPopupContext();
}

TEST_F(ContextTest, AModuleThatDoesNotLoadFailsTheContextAndChangesNothing) {
    auto damaged = sandbox_.WriteFile("bad.dll", ReadFile(SampleModule(kStringModule)).substr(0, 700));
    CK_R72MUVApp app;
    const std::u16string bitmaps = SampleWide(kBitmapModule);
    const std::u16string bad = Wide(damaged);
    // The result is 0 and the resource handle stays put, yet the good bitmap module remains
    // loaded. The caller therefore ends the context after a failure too, and that call frees the
    // module.
    EXPECT_EQ(app.BeginPopupContext(bad.c_str(), bitmaps.c_str(), u"P", nullptr), 0);
    EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());
    HINSTANCE loaded = app.BitmapModule();
    EXPECT_TRUE(platform::resources::IsDataModule(loaded));
    app.EndPopupContext();
    EXPECT_FALSE(platform::resources::IsDataModule(loaded));
    EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());

    // A null printer name changes nothing at all.
    EXPECT_EQ(app.BeginPopupContext(bitmaps.c_str(), bitmaps.c_str(), nullptr, u"file"), 0);
    EXPECT_EQ(app.BitmapModule(), nullptr);
    EXPECT_EQ(app.StringFile(), u"");
}

TEST_F(ContextTest, ProductDataFolderFollowsThePrintersDriver) {
    AddPrinter(u"Vornak PX-1", u"VORNAK PX-1 Series");
    // The driver name becomes a folder name: "/VORNAK/", 250 letters and "/UT/" make 262
    // characters before the common folder is even counted.
    AddPrinter(u"Long", std::u16string(250, u'D'));
    CK_R72MUVApp app;
    app.BeginPopupContext(nullptr, nullptr, u"Vornak PX-1", nullptr);
    app.EndPopupContext();
    const std::u16string expected =
        Wide(platform::shell::CommonAppDataFolder(false)) + u"/VORNAK/VORNAK PX-1 Series/UT/";
    // Read after EndPopupContext on purpose: the folder is worked out when a context begins and
    // outlives its end.
    EXPECT_EQ(app.ProductDataFolder(), expected);

    // A printer that cannot be opened, or a folder too long for a path, keeps the last one.
    for (const char16_t* printer : {u"No such printer", u"Long"}) {
        // The result is not checked because only the folder matters here. A printer the spooler
        // does not know does not by itself fail a context, as the tests that begin with "P" show.
        app.BeginPopupContext(nullptr, nullptr, printer, nullptr);
        app.EndPopupContext();
        EXPECT_EQ(app.ProductDataFolder(), expected) << text::ToUtf8(printer);
    }
}

// --- LoadStringByName ---------------------------------------------------------------------

// Writes a UTF-16LE string file with a byte-order mark.
fs::path WriteStringFile(const Sandbox& sandbox, const std::u16string& lines) {
    std::u16string content = u"\uFEFF[UT]\r\n" + lines;
    std::string bytes;
    // Low byte first, as UTF-16LE wants: the mark U+FEFF is written as FF FE.
    for (char16_t c : content) bytes.push_back(static_cast<char>(c & 0xFF)), bytes.push_back(static_cast<char>(c >> 8));
    return sandbox.WriteFile("strings/UT.ini", bytes);
}

TEST_F(ContextTest, LoadStringByNameFormsAndEscapes) {
    struct Case {
        const char16_t* line;
        const char16_t* expected;
    };
    // A value counts only when it is quoted and closed by a semicolon, and the quotes around the
    // name belong to the name. In the second case 23 raw characters give 16: two quotes and the
    // semicolon go, and four escapes shrink to one character each.
    const Case cases[] = {
        {u"\"IDS_STRING_A\"=\"Plain text\";", u"Plain text"},
        {u"\"IDS_STRING_A\"=\"Say \\\"hello\\\"\\nnow\\r\";", u"Say \"hello\"\nnow\r"},
        {u"\"IDS_STRING_A\"=\"\";", u""},
        {u"\"IDS_STRING_A\"=\"No semicolon\"", u""},
        {u"\"IDS_STRING_A\"=\"No closing quote;", u""},
        {u"\"IDS_STRING_A\"=Unquoted;", u""},
        {u"\"IDS_STRING_A\"=\"Semicolon; inside\";", u"Semicolon; inside"},
        {u"IDS_STRING_A=\"Name without quotes\";", u""},
        {u"\"IDS_STRING_B\"=\"Another name\";", u""},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same path, so a lookup that kept an earlier case's text would
        // fail.
        auto file = WriteStringFile(sandbox_, std::u16string(c.line) + u"\r\n");
        EXPECT_EQ(entry::LoadStringFromStringFile(Wide(file), u"IDS_STRING_A"), c.expected) << text::ToUtf8(c.line);
    }
    // The entry is valid, so an empty answer below can only come from the path or name that was
    // asked for.
    auto file = WriteStringFile(sandbox_, u"\"IDS_STRING_A\"=\"x\";\r\n");
    EXPECT_EQ(entry::LoadStringFromStringFile(u"", u"IDS_STRING_A"), u"");
    EXPECT_EQ(entry::LoadStringFromStringFile(Wide(file), u""), u"");
    EXPECT_EQ(entry::LoadStringFromStringFile(Wide(sandbox_.Path("none.ini")), u"IDS_STRING_A"), u"");
}

TEST_F(ContextTest, LoadStringByNameLengthLimit) {
    // Raw values (quotes and semicolon included) around the buffer steps and the limit.
    for (size_t raw : {size_t{255}, size_t{256}, size_t{511}, size_t{4094}, size_t{4095}, size_t{5000}}) {
        // Three characters of the raw length are the two quotes and the semicolon, so 4094 raw
        // characters carry a text of 4091.
        std::u16string text(raw - 3, u'x');
        text[0] = u'a';
        auto file = WriteStringFile(sandbox_, u"\"IDS_STRING_LONG\"=\"" + text + u"\";\r\n");
        std::u16string got = entry::LoadStringFromStringFile(Wide(file), u"IDS_STRING_LONG");
        // One character over the limit gives an empty text, not a shortened one.
        if (raw <= 4094) {
            EXPECT_EQ(got, text) << raw;
        } else {
            EXPECT_EQ(got, u"") << raw;
        }
    }
}

TEST_F(ContextTest, SampleStringFilesThroughTheApplication) {
    CK_R72MUVApp app;
    const std::u16string english = SampleWide(kEnglishStringFile);
    const std::u16string hebrew = SampleWide(kHebrewStringFile);
    app.BeginPopupContext(nullptr, nullptr, u"P", english.c_str());
    EXPECT_EQ(app.LoadStringByName(u"IDS_STRING_CAPTION"), u"Low Ink Reminder");
    EXPECT_EQ(app.LoadStringByName(u"IDS_STRING_INKREPLACE"),
              u"One or more ink cartridges are empty.\nClick \"Buy Vornak Ink\" to order new ones.");
    EXPECT_EQ(app.LoadStringByName(u"IDS_STRING_UNKNOWN"), u"");
    app.EndPopupContext();
    // The first file's path is still recorded after the end, so the Hebrew text shows that a new
    // begin replaces it.
    app.BeginPopupContext(nullptr, nullptr, u"P", hebrew.c_str());
    EXPECT_EQ(app.LoadStringByName(u"IDS_STRING_CLOSE"), u"\u05E1\u05D2\u05D9\u05E8\u05D4");
    app.EndPopupContext();
    // FY07 calls name no string file: every text is empty and the callers use their own.
    app.BeginPopupContext(nullptr, nullptr, u"P", nullptr);
    EXPECT_EQ(app.LoadStringByName(u"IDS_STRING_CAPTION"), u"");
    app.EndPopupContext();
}

}  // namespace
}  // namespace inkpopup::testing
