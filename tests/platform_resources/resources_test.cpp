/*
 * Checks the resource layer from module loading up to the decoders for strings, dialogs, bitmaps,
 * icons and pages. Sample modules show that real content is found, while images from BuildPe and
 * hand-written byte blocks pin down exact layouts and damage. Most lookups go through a Module,
 * which holds the handle for the length of a test, and the spans they answer are passed on to the
 * parsers. Damaged input is expected to give a null handle, an empty span or an empty optional.
 */
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/resources/dialog_template.h"
#include "platform/resources/images.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "tests/platform_resources/fuzz/exercise.h"
#include "tests/platform_resources/pe_builder.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace res = platform::resources;
using win::HINSTANCE;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::string s = ReadFile(p);
    return {s.begin(), s.end()};
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Built from the whole range, so zero bytes inside the data are kept and do not end the text.
std::string AsText(std::span<const uint8_t> data) { return {data.begin(), data.end()}; }

// A loaded data module freed at the end of the test.
class Module {
public:
    explicit Module(HINSTANCE h) : h_(h) {}
    explicit Module(const std::filesystem::path& p) : h_(res::LoadDataModule(p)) {}
    ~Module() { res::FreeDataModule(h_); }
    // Copying is ruled out because two owners would free the same handle.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    HINSTANCE get() const { return h_; }

private:
    HINSTANCE h_;
};

// --- loading -------------------------------------------------------------------------

class ResourcesLoadingTest : public SandboxTest {};

TEST_F(ResourcesLoadingTest, SampleModulesLoadAndRememberTheirPath) {
    for (const char* name : {kStringModule, kSingleCartridgeStringModule, kBitmapModule}) {
        Module m(SampleModule(name));
        ASSERT_NE(m.get(), nullptr) << name;
        EXPECT_TRUE(res::IsDataModule(m.get()));
        // The path has to come back just as it was given to the loader, since it is compared with
        // the sample's own path.
        EXPECT_EQ(res::DataModulePath(m.get()), SampleModule(name));
    }
}

TEST_F(ResourcesLoadingTest, RefusesWhatIsNotAResourceModule) {
    // The text starts with the two signature letters, so a loader that looks no further than those
    // would wrongly accept it.
    auto textFile = sandbox_.WriteFile("notes.txt", "MZ but nothing else follows");
    auto emptyFile = sandbox_.WriteFile("empty.dll", "");
    BuiltPe noResources = BuildPe({});
    // Adds up the PE offset, signature, COFF header, fixed optional header part and two directory
    // slots, giving 0xD8. With a zero RVA there the image is still well formed but declares no
    // resources.
    PutU32(noResources.bytes, 0x40 + 4 + 20 + 112 + 16, 0);  // resource directory RVA
    auto noResourceFile = sandbox_.WriteFile("nores.dll", AsText(noResources.bytes));
    // The sandbox root is a directory, so a path that exists but cannot be read as a module is
    // covered too.
    for (const auto& path : {sandbox_.Path("missing.dll"), textFile, emptyFile, sandbox_.root(), noResourceFile}) {
        EXPECT_EQ(res::LoadDataModule(path), nullptr) << path;
    }
    EXPECT_EQ(res::LoadDataModule(std::u16string_view()), nullptr);
}

TEST_F(ResourcesLoadingTest, RefusesTruncatedCopies) {
    auto bytes = ReadBytes(SampleModule(kBitmapModule));
    // Keeps the fixed lengths below real prefixes of the sample, the longest of them being 0x400.
    ASSERT_GT(bytes.size(), 4096u);
    // The lengths fall on both sides of the 64-byte DOS header, inside the later headers and in
    // the section data. Even a single lost byte at the end has to be noticed.
    for (size_t length : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{0x80}, size_t{0x200}, size_t{0x400},
                          bytes.size() / 2, bytes.size() - 1}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
        auto path = sandbox_.WriteFile("cut.dll", AsText(cut));
        EXPECT_EQ(res::LoadDataModule(path), nullptr) << "length " << length;
    }
}

TEST_F(ResourcesLoadingTest, FreedHandlesFindNothing) {
    HINSTANCE h = res::LoadDataModule(SampleModule(kBitmapModule));
    ASSERT_NE(h, nullptr);
    // Shows that the resource is there while the handle is live; otherwise the empty answer after
    // freeing would prove nothing.
    EXPECT_FALSE(res::FindResourceData(h, res::RT_HTML, 17555).empty());
    EXPECT_TRUE(res::FreeDataModule(h));
    // The second call gets a handle that is no longer registered and has to report that instead of
    // freeing again.
    EXPECT_FALSE(res::FreeDataModule(h));
    EXPECT_TRUE(res::FindResourceData(h, res::RT_HTML, 17555).empty());
    EXPECT_EQ(res::LoadString(h, 17535), u"");
    // A handle that never was a data module (the module's own instance) holds nothing.
    EXPECT_TRUE(res::FindResourceData(reinterpret_cast<HINSTANCE>(0x1000), res::RT_HTML, 17555).empty());
    EXPECT_TRUE(res::FindResourceData(nullptr, res::RT_HTML, 17555).empty());
}

// --- the resource tree ----------------------------------------------------------------

TEST(ResourcesTree, FindsByNumberAndByNameWithLanguagePreference) {
    // Id 7 offers German and English, id 8 only German, and id 9 neutral and English. Together
    // they show the order of preference: neutral, then English, then whatever language exists.
    BuiltPe pe = BuildPe({
        {uint16_t{res::RT_RCDATA}, uint16_t{7}, 0x0407, Bytes("german")},
        {uint16_t{res::RT_RCDATA}, uint16_t{7}, 0x0409, Bytes("english")},
        {uint16_t{res::RT_RCDATA}, uint16_t{8}, 0x0407, Bytes("only german")},
        {uint16_t{res::RT_RCDATA}, uint16_t{9}, 0x0000, Bytes("neutral")},
        {uint16_t{res::RT_RCDATA}, uint16_t{9}, 0x0409, Bytes("english")},
        {std::u16string(u"PNG"), std::u16string(u"LOGO"), 0, Bytes("named")},
        {uint16_t{res::RT_HTML}, uint16_t{1}, 0, Bytes("")},
    });
    Module m(res::LoadDataModuleFromBytes(pe.bytes, "built"));
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), res::RT_RCDATA, 7)), "english");
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), res::RT_RCDATA, 8)), "only german");
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), res::RT_RCDATA, 9)), "neutral");
    // Names are matched without regard to case, although the image stores them in capitals.
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"png", u"Logo")), "named");
    // A leading # turns the text into a number, so this asks for type 10, which is RT_RCDATA, and
    // id 9.
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"#10", u"#9")), "neutral");
    EXPECT_TRUE(res::FindResourceData(m.get(), u"PNG", u"#1").empty());
    EXPECT_TRUE(res::FindResourceData(m.get(), res::RT_RCDATA, 10).empty());
    // An empty resource is found, and empty.
    auto empty = res::FindResource(m.get(), res::ResourceId(res::RT_HTML), res::ResourceId(1));
    // FindResourceData answers an empty span both for a missing resource and for one without
    // bytes; the optional from FindResource tells the two apart.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Lookups go through an index: among thousands of entries each number and name finds its
// own, numbers and names that look alike stay apart, and the language order holds.
TEST(ResourcesTree, ManyEntriesEachFindTheirOwn) {
    std::vector<PeResource> resources;
    constexpr uint16_t kCount = 2000;
    for (uint16_t id = 1; id <= kCount; ++id) {
        // Every id gets a German entry and even ids an English one as well, so the answer's prefix
        // shows which language was chosen: 999 gives de999 and 1000 gives en1000.
        resources.push_back({uint16_t{res::RT_RCDATA}, id, 0x0407, Bytes("de" + std::to_string(id))});
        if (id % 2 == 0) resources.push_back({uint16_t{res::RT_RCDATA}, id, 0x0409, Bytes("en" + std::to_string(id))});
    }
    // These entries resemble others on purpose. The name "7" must not be taken for id 7, nor the
    // type "10" for RT_RCDATA, and AB/C and A/BC would collide if an index simply joined type and
    // name.
    resources.push_back({uint16_t{res::RT_RCDATA}, std::u16string(u"7"), 0, Bytes("the name 7")});
    resources.push_back({std::u16string(u"10"), uint16_t{7}, 0, Bytes("type named 10")});
    resources.push_back({std::u16string(u"AB"), std::u16string(u"C"), 0, Bytes("AB/C")});
    resources.push_back({std::u16string(u"A"), std::u16string(u"BC"), 0, Bytes("A/BC")});
    BuiltPe pe = BuildPe(resources);
    Module m(res::LoadDataModuleFromBytes(pe.bytes, "many"));
    ASSERT_NE(m.get(), nullptr);
    for (uint16_t id : {uint16_t{1}, uint16_t{2}, uint16_t{999}, uint16_t{1000}, kCount}) {
        const std::string expected = (id % 2 == 0 ? "en" : "de") + std::to_string(id);
        EXPECT_EQ(AsText(res::FindResourceData(m.get(), res::RT_RCDATA, id)), expected);
    }
    // Id 2001 is one past the last entry, so a lookup that settles for a neighbour would be
    // caught.
    EXPECT_TRUE(res::FindResourceData(m.get(), res::RT_RCDATA, kCount + 1).empty());
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"#10", u"7")), "the name 7");
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"10", u"#7")), "type named 10");
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"ab", u"c")), "AB/C");
    EXPECT_EQ(AsText(res::FindResourceData(m.get(), u"a", u"bc")), "A/BC");
}

TEST(ResourcesTree, SkipsEntriesThatPointOutsideAndSurvivesLoops) {
    BuiltPe pe = BuildPe({{uint16_t{res::RT_RCDATA}, uint16_t{1}, 0, Bytes("one")},
                          {uint16_t{res::RT_RCDATA}, uint16_t{2}, 0, Bytes("two")}});
    const size_t root = pe.sectionOffset;
    // Root (16 + 8), the RT_RCDATA directory (16 + 2 * 8), then the two language directories.
    const size_t typeDir = root + (GetU32(pe.bytes, root + 16 + 4) & 0x7FFFFFFF);
    const size_t firstLangDir = root + (GetU32(pe.bytes, typeDir + 16 + 4) & 0x7FFFFFFF);
    // No mask is needed here, because a language entry points at a data entry and carries no flag.
    const size_t firstData = root + GetU32(pe.bytes, firstLangDir + 16 + 4);

    auto damaged = pe;
    PutU32(damaged.bytes, firstData, 0x7FFFFF00);  // data RVA far outside the image
    Module a(res::LoadDataModuleFromBytes(damaged.bytes, "a"));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_TRUE(res::FindResourceData(a.get(), res::RT_RCDATA, 1).empty());
    // One bad entry costs only itself; its sibling has to stay reachable.
    EXPECT_EQ(AsText(res::FindResourceData(a.get(), res::RT_RCDATA, 2)), "two");

    damaged = pe;
    // The data begins at RVA 0x1088, and adding 0xFFFFFFF0 in 32 bits would wrap round to 0x1078.
    // A bounds check on such a sum would pass, so the size has to be checked without overflow.
    PutU32(damaged.bytes, firstData + 4, 0xFFFFFFF0);  // size beyond the section
    Module b(res::LoadDataModuleFromBytes(damaged.bytes, "b"));
    EXPECT_TRUE(res::FindResourceData(b.get(), res::RT_RCDATA, 1).empty());

    damaged = pe;
    PutU32(damaged.bytes, typeDir + 16 + 4, 0x80000000u);  // name directory pointing back at the root
    PutU16(damaged.bytes, root + 14, 0xFFFF);             // and a root claiming more entries than fit
    Module c(res::LoadDataModuleFromBytes(damaged.bytes, "c"));
    // An impossible entry count in the root makes the whole module unusable, unlike damage further
    // down, which drops single entries.
    EXPECT_EQ(c.get(), nullptr);

    damaged = pe;
    // With only the flag set the offset is 0, the root itself. Id 1 then leads to more directories
    // where data is expected and must end as not found, while id 2 is untouched.
    PutU32(damaged.bytes, typeDir + 16 + 4, 0x80000000u);  // only the loop
    Module d(res::LoadDataModuleFromBytes(damaged.bytes, "d"));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_TRUE(res::FindResourceData(d.get(), res::RT_RCDATA, 1).empty());
    EXPECT_EQ(AsText(res::FindResourceData(d.get(), res::RT_RCDATA, 2)), "two");
}

TEST(ResourcesTree, DamagedSampleModulesNeverCrash) {
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(20261222);
    for (const char* name : {kStringModule, kBitmapModule}) {
        const auto original = ReadBytes(SampleModule(name));
        // The undamaged sample must yield several resources first, or the rounds below would
        // exercise next to nothing.
        ASSERT_GE(ExerciseResourceReaders(original), 4u) << name;
        for (int round = 0; round < 300; ++round) {
            auto copy = original;
            // Between 1 and 16 bytes are overwritten in each round, starting from a fresh copy so
            // that damage does not build up.
            int flips = 1 + static_cast<int>(random() % 16);
            for (int i = 0; i < flips; ++i) {
                size_t at = random() % copy.size();
                // Favour the headers and the resource directory, where offsets live.
                if (round % 2 == 0) at = 0x400 + random() % std::min<size_t>(copy.size() - 0x400, 0x600);
                copy[at] = static_cast<uint8_t>(random());
            }
            // The count is ignored because damaged input may yield any number of resources; the
            // test is that the call returns at all.
            ExerciseResourceReaders(copy);
        }
    }
}

// --- strings ----------------------------------------------------------------------------

TEST(ResourcesStrings, LoadStringSemantics) {
    Module bitmaps(SampleModule(kBitmapModule));
    Module strings(SampleModule(kStringModule));
    const std::u16string title = u"Low Ink Reminder banner";
    EXPECT_EQ(res::LoadString(bitmaps.get(), 17535), title);
    // With no buffer and size 0 the call answers the full length, which lets a caller size its
    // buffer.
    EXPECT_EQ(res::LoadStringW(bitmaps.get(), 17535, nullptr, 0), static_cast<int>(title.size()));

    // The title has 23 characters, so 24 is the smallest buffer that takes it whole with its
    // terminator.
    char16_t exact[24];
    EXPECT_EQ(res::LoadStringW(bitmaps.get(), 17535, exact, 24), 23);
    EXPECT_EQ(std::u16string(exact), title);
    char16_t small[8];
    // Eight places leave room for seven characters and the terminator; the answer counts the
    // characters copied and not the full length.
    EXPECT_EQ(res::LoadStringW(bitmaps.get(), 17535, small, 8), 7);
    EXPECT_EQ(std::u16string(small), u"Low Ink");

    // Prefilled so that the check below can tell a written terminator from an untouched buffer.
    char16_t absent[4] = {u'x', u'x', u'x', 0};
    EXPECT_EQ(res::LoadStringW(bitmaps.get(), 17534, absent, 4), 0);
    EXPECT_EQ(absent[0], u'\0');
    // The id exists in the bitmap module but not here, so strings are looked up only in the module
    // that was passed.
    EXPECT_EQ(res::LoadStringW(strings.get(), 17535, absent, 4), 0);

    EXPECT_EQ(res::LoadString(strings.get(), 17508), u"Remaining ink");
    EXPECT_EQ(res::LoadString(strings.get(), 17509), u"Empty");
    EXPECT_EQ(res::LoadString(strings.get(), 17510), u"Full");
}

TEST(ResourcesStrings, DamagedBlockLengthsFindNothing) {
    // Block 2 holds ids 16..31; entry 17 claims more characters than the block has.
    std::vector<uint8_t> block = {0, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0, 0xFF, 0x7F, 'x', 0};
    // A block is 16 strings, each with its length in front. Id 16 is empty, 17 is "abc" and 18
    // claims 0x7FFF characters; the added zeros are the lengths of the 13 remaining ids, 19 to 31.
    block.resize(block.size() + 2 * 13, 0);
    BuiltPe pe = BuildPe({{uint16_t{res::RT_STRING}, uint16_t{2}, 0, block}});
    Module m(res::LoadDataModuleFromBytes(pe.bytes, "strings"));
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(res::LoadString(m.get(), 16), u"");
    EXPECT_EQ(res::LoadString(m.get(), 17), u"abc");
    EXPECT_EQ(res::LoadString(m.get(), 18), u"");
    // Strings are found by stepping over the ones before them, so the broken length of id 18 also
    // puts the ids after it out of reach.
    EXPECT_EQ(res::LoadString(m.get(), 19), u"");
    // The low 16 bits are 0x11, or 17, so an id cut down to 16 bits would wrongly answer "abc".
    EXPECT_EQ(res::LoadString(m.get(), 0x10011), u"");  // beyond 16 bits
}

// --- dialog templates ---------------------------------------------------------------------

std::optional<res::DialogTemplate> Template(HINSTANCE m, uint16_t id) {
    // A missing resource and a template that fails to parse both come back as nullopt, so callers
    // need only one check.
    auto data = res::FindResource(m, res::ResourceId(res::RT_DIALOG), res::ResourceId(id));
    if (!data) return std::nullopt;
    return res::ParseDialogTemplate(*data);
}

bool IsClass(const res::DialogItemTemplate& item, uint16_t atom, std::u16string_view name) {
    // A template names a window class either by atom or by text. With an atom the name is ignored,
    // so a caller that passes 0 effectively asks for a class given by name.
    if (item.windowClass.kind == res::NameOrOrdinal::Kind::Ordinal) return item.windowClass.ordinal == atom;
    return text::EqualsNoCase(item.windowClass.text, name);
}

TEST(ResourcesDialogTemplates, InkReminderTemplateHasEveryControl) {
    Module m(SampleModule(kStringModule));
    auto t = Template(m.get(), 17500);
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->extended);
    EXPECT_TRUE(t->hasFont);
    EXPECT_EQ(t->typeface, u"MS Shell Dlg 2");
    for (uint32_t id : {17550u, 17552u, 17553u, 17554u, 17556u, 17557u, 17558u, 17559u, 17591u, 17592u, 17593u,
                        17594u, 17595u, 17596u}) {
        EXPECT_NE(t->FindItem(id), nullptr) << id;
    }
    // A slot counts when both its 17570 and 17580 controls exist, and counting stops at the first
    // gap. The gauges from 17560 must then match that number exactly, with none left over.
    int slots = 0;
    while (t->FindItem(17570 + slots) && t->FindItem(17580 + slots)) ++slots;
    EXPECT_GE(slots, 4);
    for (int i = 0; i < slots; ++i) {
        const auto* gauge = t->FindItem(17560 + i);
        ASSERT_NE(gauge, nullptr) << i;
        EXPECT_TRUE(IsClass(*gauge, 0, u"VKInkMeterLIB"));
    }
    EXPECT_EQ(t->FindItem(17560 + slots), nullptr);
    EXPECT_TRUE(IsClass(*t->FindItem(17552), res::kButtonAtom, u"Button"));
    EXPECT_TRUE(IsClass(*t->FindItem(17550), res::kStaticAtom, u"Static"));
    // The low five bits of a static control hold one type value and not separate flags, so they
    // are masked and compared as a whole. SS_NOTIFY below is a single bit and can be tested alone.
    EXPECT_EQ(t->FindItem(17592)->style & 0x1F, 0x0Du);  // SS_OWNERDRAW
    EXPECT_NE(t->FindItem(17594)->style & 0x100, 0u);    // SS_NOTIFY
}

TEST(ResourcesDialogTemplates, SingleCartridgeVariantShowsOneSlotAndTheRemainingInkViews) {
    Module m(SampleModule(kSingleCartridgeStringModule));
    auto t = Template(m.get(), 17500);
    ASSERT_TRUE(t.has_value());
    // The WS_VISIBLE bit: being in the template is not enough here, the controls must also start
    // out shown.
    constexpr uint32_t kVisible = 0x10000000;
    for (uint32_t id : {17556u, 17557u, 17558u, 17559u, 17570u, 17580u, 17593u}) {
        const auto* item = t->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_NE(item->style & kVisible, 0u) << id;
    }
    // The first slot uses 17570 and 17580, so a missing 17571 means that there is no second slot.
    EXPECT_EQ(t->FindItem(17571), nullptr);
    // Only the first gauge of the row layout, which the single views hide.
    EXPECT_NE(t->FindItem(17560), nullptr);
    EXPECT_EQ(t->FindItem(17561), nullptr);
}

TEST(ResourcesDialogTemplates, MaintenanceTemplate) {
    for (const char* name : {kStringModule, kSingleCartridgeStringModule}) {
        Module m(SampleModule(name));
        auto t = Template(m.get(), 17700);
        ASSERT_TRUE(t.has_value()) << name;
        for (uint32_t id : {17701u, 17702u, 17703u, 17550u, 17592u}) EXPECT_NE(t->FindItem(id), nullptr) << id;
        // The button type fills the low four bits; testing single bits would also accept other
        // types that share them.
        EXPECT_EQ(t->FindItem(17703)->style & 0xF, 0x3u);  // BS_AUTOCHECKBOX
    }
}

TEST(ResourcesDialogTemplates, ClassicTemplateAndTruncation) {
    // DLGTEMPLATE: style DS_SETFONT, one item; then every shorter prefix must be refused.
    std::vector<uint8_t> t;
    // The low byte goes first, and u32 sends the low word first, so both write little-endian as
    // the template format requires.
    auto u16 = [&](uint16_t v) { t.push_back(v & 0xFF), t.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto str = [&](std::u16string_view s) { for (char16_t c : s) u16(c); u16(0); };
    // Style, extended style, an item count of 1, then position and size. The 0x40 in the style is
    // DS_SETFONT, which is why a point size and typeface follow the title.
    u32(0x80C00040), u32(0), u16(1), u16(0), u16(0), u16(100), u16(50);
    u16(0), u16(0), str(u"Title"), u16(8), str(u"Arial");
    while (t.size() % 4) t.push_back(0);
    // Items start on a 4-byte boundary. The header above comes to 48 bytes, so no padding is added
    // with these texts, but the loop keeps the layout right if they change.
    u32(0x50000000), u32(0), u16(5), u16(5), u16(40), u16(12), u16(1);
    // 0xFFFF announces an atom instead of a class name, and 0x0080 is the button class. The last
    // zero is the size of the creation data, which here is none.
    u16(0xFFFF), u16(0x0080), str(u"OK"), u16(0);
    auto parsed = res::ParseDialogTemplate(t);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->extended);
    EXPECT_EQ(parsed->title, u"Title");
    EXPECT_EQ(parsed->typeface, u"Arial");
    ASSERT_EQ(parsed->items.size(), 1u);
    EXPECT_EQ(parsed->items[0].id, 1u);
    EXPECT_EQ(parsed->items[0].title.text, u"OK");
    // The template is 78 bytes long and its last two are the creation data size, so even a cut
    // after the last visible text must be refused.
    for (size_t n = 0; n < t.size(); ++n) {
        EXPECT_FALSE(res::ParseDialogTemplate(std::span(t.data(), n)).has_value()) << n;
    }
}

// --- bitmaps and icons ---------------------------------------------------------------------

TEST(ResourcesBitmaps, GaugeBitmapsComeInFourSizesWithMasks) {
    Module m(SampleModule(kBitmapModule));
    const int sizes[] = {32, 24, 16, 12};
    std::set<int> depths;
    for (int k = 0; k < 4; ++k) {
        for (uint16_t base : {uint16_t{15000}, uint16_t{15001}}) {
            // Each size takes four ids, two pictures followed by their two masks. For k = 1 and
            // base 15001 the picture is 15005 and its mask 15007, both 24 pixels wide.
            uint16_t id = static_cast<uint16_t>(base + 4 * k);
            auto info = res::ParseDib(res::FindResourceData(m.get(), res::RT_BITMAP, id));
            auto image = res::LoadBitmapImage(m.get(), id);
            auto mask = res::LoadBitmapImage(m.get(), static_cast<uint16_t>(id + 2));
            ASSERT_TRUE(info && image && mask) << id;
            depths.insert(info->bitCount);
            EXPECT_EQ(res::ParseDib(res::FindResourceData(m.get(), res::RT_BITMAP, id + 2))->bitCount, 1) << id;
            EXPECT_EQ(image->width, sizes[k]);
            EXPECT_EQ(image->height, sizes[k]);
            ASSERT_EQ(mask->width, image->width);
            // The mask is black exactly where the picture is (the picture sits on white).
            int picture = 0;
            for (int y = 0; y < image->height; ++y) {
                for (int x = 0; x < image->width; ++x) {
                    bool black = (mask->At(x, y) & 0xFFFFFF) == 0;
                    bool background = (image->At(x, y) & 0xFFFFFF) == 0xFFFFFF;
                    // Fails for a pixel that is neither under the mask's black nor white in the
                    // picture, since such a pixel would be lost when drawn through the mask.
                    EXPECT_TRUE(black || background) << id << " at " << x << "," << y;
                    picture += black;
                }
            }
            // Guards against an empty mask, which would pass the pixel check on a white picture.
            // At 32 x 32 more than 256 pixels must be black.
            EXPECT_GT(picture, image->width * image->height / 4) << id;
        }
    }
    EXPECT_GE(depths.size(), 3u);  // several colour depths are exercised
    // The warning bitmap is yellow in its middle, the end mark red.
    auto warning = res::LoadBitmapImage(m.get(), 15000);
    auto end = res::LoadBitmapImage(m.get(), 15001);
    // The upper byte is alpha and is masked off, leaving red, green and blue from high to low.
    EXPECT_EQ(warning->At(10, 22) & 0xFFFFFF, 0xFFCC00u);
    EXPECT_EQ(end->At(4, 16) & 0xFFFFFF, 0xDC141Eu);
}

TEST(ResourcesBitmaps, DecodesEveryDepthTopDownAndBottomUp) {
    // 2 x 2 pixels: red, green / blue, white (top row first), at each supported depth.
    const uint32_t want[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // Fills a 40-byte BITMAPINFOHEADER with width 2 and no compression. A negative height means
    // top-down rows; the cast stores -2 as 0xFFFFFFFE.
    auto header = [](int32_t h, uint16_t bits, uint32_t colours) {
        std::vector<uint8_t> b(40, 0);
        PutU32(b, 0, 40);
        PutU32(b, 4, 2);
        PutU32(b, 8, static_cast<uint32_t>(h));
        PutU16(b, 12, 1);
        PutU16(b, 14, bits);
        PutU32(b, 32, colours);
        return b;
    };
    auto palette = [](std::vector<uint8_t>& b) {
        for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
            // Palette entries are stored as blue, green, red and a zero byte.
            b.push_back(c & 0xFF), b.push_back((c >> 8) & 0xFF), b.push_back(c >> 16), b.push_back(0);
        }
    };
    auto append = [](std::vector<uint8_t>& b, std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    {  // 8 bits, bottom-up: stored rows are blue,white then red,green
        auto b = header(2, 8, 4);
        palette(b);
        // Rows are padded to 4 bytes, so two one-byte pixels are followed by two zeros.
        append(b, {2, 3, 0, 0, 0, 1, 0, 0});
        cases.push_back({"8 bits", b});
    }
    {  // 4 bits, top-down
        auto b = header(-2, 4, 4);
        palette(b);
        // The high half of a byte is the left pixel: 0x01 gives palette entries 0 and 1, red and
        // green.
        append(b, {0x01, 0, 0, 0, 0x23, 0, 0, 0});
        cases.push_back({"4 bits top-down", b});
    }
    {  // 24 bits
        auto b = header(2, 24, 0);
        // Bytes run blue, green, red from the bottom row up. Six bytes of pixels take two of
        // padding to reach a multiple of 4.
        append(b, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0});
        cases.push_back({"24 bits", b});
    }
    {  // 32 bits
        auto b = header(-2, 32, 0);
        // The fourth byte of each pixel is 0, yet the check below expects full alpha, so a plain
        // 32-bit bitmap must decode as opaque.
        append(b, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
        cases.push_back({"32 bits", b});
    }
    for (const auto& [label, dib] : cases) {
        auto image = res::DecodeDib(dib);
        ASSERT_TRUE(image.has_value()) << label;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(image->At(i % 2, i / 2), 0xFF000000u | want[i]) << label << " " << i;
        // Every shorter prefix is refused.
        for (size_t n = 0; n < dib.size(); ++n) EXPECT_FALSE(res::DecodeDib(std::span(dib.data(), n))) << label << n;
    }
    {  // 1 bit: black/white checker
        auto b = header(2, 1, 2);
        append(b, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
        // The highest bit is the leftmost pixel. The bottom row comes first: 0x40 gives black,
        // white, and 0x80 then gives white, black for the top.
        append(b, {0x40, 0, 0, 0, 0x80, 0, 0, 0});
        auto image = res::DecodeDib(b);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->At(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(image->At(1, 0), 0xFF000000u);
        EXPECT_EQ(image->At(0, 1), 0xFF000000u);
        EXPECT_EQ(image->At(1, 1), 0xFFFFFFFFu);
    }
    EXPECT_FALSE(res::DecodeDib(header(2, 2, 0)));  // 2 bits per pixel is not a DIB depth
    auto huge = header(2, 24, 0);
    // At three bytes per pixel this width needs more than 32 bits for its row size, so a wrapped
    // product could look small enough to fit the data.
    PutU32(huge, 4, 0x7FFFFFFF);
    EXPECT_FALSE(res::DecodeDib(huge));
}

TEST(ResourcesIcons, ChosenBySizeFromDibAndPngImages) {
    Module m(SampleModule(kBitmapModule));
    for (uint16_t id : {uint16_t{15110}, uint16_t{15111}}) {
        auto group = res::ParseIconGroup(res::FindResourceData(m.get(), res::RT_GROUP_ICON, id));
        ASSERT_TRUE(group.has_value()) << id;
        EXPECT_EQ(group->size(), 3u);
        struct Case {
            int asked;
            int got;
            bool png;
        };
        // Exact sizes are taken as they are, and 0 asks for the default of 32. Sizes without an
        // image of their own fall to 16 for 20 and to 48 for 64, the latter stored as PNG.
        for (Case c : {Case{16, 16, false}, Case{32, 32, false}, Case{0, 32, false}, Case{48, 48, true},
                       Case{20, 16, false}, Case{64, 48, true}}) {
            auto chosen = res::ChooseIcon(*group, c.asked, c.asked);
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->width, c.got) << c.asked;
            EXPECT_EQ(res::IsPng(res::FindResourceData(m.get(), res::RT_ICON, chosen->iconId)), c.png) << c.asked;
            auto image = res::LoadIconImage(m.get(), id, c.asked, c.asked);
            ASSERT_TRUE(image.has_value()) << id << " " << c.asked;
            EXPECT_EQ(image->width, c.got);
            EXPECT_EQ(image->At(0, 0) >> 24, 0u) << "corner is transparent";
            // For 32 pixels this looks at (16, 24), low in the middle, where both pictures have to
            // be solid.
            EXPECT_EQ(image->At(c.got / 2, c.got * 3 / 4) >> 24, 0xFFu) << "the picture is opaque";
        }
    }
    auto low = res::LoadIconImage(m.get(), 15110, 32, 32);
    EXPECT_EQ(low->At(10, 22) & 0xFFFFFF, 0xFFCC00u);  // the yellow of the warning triangle
    auto end = res::LoadIconImage(m.get(), 15111, 32, 32);
    EXPECT_EQ(end->At(4, 16) & 0xFFFFFF, 0xDC141Eu);  // the red of the end mark
    EXPECT_FALSE(res::LoadIconImage(m.get(), 15112, 32, 32));
}

// --- pages and pictures -----------------------------------------------------------------

std::u16string DecodePage(std::span<const uint8_t> data) {
    // A UTF-16 little-endian mark selects pairwise decoding, low byte first, and is itself left
    // out; an odd last byte is dropped. Anything else is read as UTF-8.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::u16string s;
        for (size_t i = 2; i + 1 < data.size(); i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return s;
    }
    return text::FromUtf8(AsText(data));
}

TEST(ResourcesPages, BannerPagesCarryMarkersTextReferencesAndPictureReferences) {
    Module strings(SampleModule(kStringModule));
    Module bitmaps(SampleModule(kBitmapModule));
    struct Case {
        uint16_t id;
        std::u16string marker;
        bool utf16;
    };
    for (const Case& c : {Case{17555, u"<!-- BuyVornakInk2 -->", false}, Case{17660, u"<!-- VornakPromotion -->", true}}) {
        auto data = res::FindResourceData(bitmaps.get(), res::RT_HTML, c.id);
        ASSERT_FALSE(data.empty()) << c.id;
        // The pages live in the bitmap module alone, so a lookup in the string module must come
        // back empty.
        EXPECT_TRUE(res::FindResourceData(strings.get(), res::RT_HTML, c.id).empty());
        EXPECT_EQ(data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE, c.utf16) << c.id;
        std::u16string page = DecodePage(data);
        EXPECT_NE(page.find(c.marker), std::u16string::npos) << c.id;
        EXPECT_NE(text::ToUpper(page).find(u"<TITLE>"), std::u16string::npos);
        EXPECT_NE(page.find(u"<res:/#6/#IDS_STRING_"), std::u16string::npos);
        EXPECT_NE(page.find(u"res://SBRISVOB/"), std::u16string::npos);
        // Every picture the page names through res://SBRISVO/ is an RT_RCDATA PNG of one module.
        size_t at = 0;
        int pictures = 0;
        while ((at = page.find(u"res://SBRISVO/", at)) != std::u16string::npos) {
            // The search starts past the 14 characters of the prefix, so that the prefix's own
            // closing slash cannot be taken for the start of "/#". The picture number runs from
            // there to the closing quote.
            size_t hash = page.find(u"/#", at + 14);
            size_t quote = page.find(u'"', hash);
            int id = std::stoi(text::ToUtf8(page.substr(hash + 2, quote - hash - 2)));
            auto inStrings = res::FindResourceData(strings.get(), res::RT_RCDATA, static_cast<uint16_t>(id));
            auto inBitmaps = res::FindResourceData(bitmaps.get(), res::RT_RCDATA, static_cast<uint16_t>(id));
            // The string module is asked first and the bitmap module only fills in.
            auto picture = inStrings.empty() ? inBitmaps : inStrings;
            EXPECT_TRUE(res::DecodePng(picture).has_value()) << id;
            ++pictures;
            // Moving on to the quote makes the next search begin after this reference, so the loop
            // advances.
            at = quote;
        }
        EXPECT_GE(pictures, 1);
    }
    // One picture lives in the string module, so the search order matters.
    EXPECT_FALSE(res::FindResourceData(strings.get(), res::RT_RCDATA, 17603).empty());
    EXPECT_TRUE(res::FindResourceData(bitmaps.get(), res::RT_RCDATA, 17603).empty());
    auto tanks = res::DecodePng(res::FindResourceData(bitmaps.get(), res::RT_RCDATA, 17601));
    ASSERT_TRUE(tanks.has_value());
    EXPECT_EQ(tanks->width, 200);
    // The first 100 bytes still begin like a PNG but break off early, and must be refused.
    EXPECT_FALSE(res::DecodePng(std::span(res::FindResourceData(bitmaps.get(), res::RT_RCDATA, 17601).data(), 100)));
}

// --- string files --------------------------------------------------------------------------

TEST(ResourcesStringFiles, EveryNameInBothLanguages) {
    const char16_t* names[] = {
        u"IDS_STRING_CAPTION", u"IDS_STRING_CAPTION2", u"IDS_STRING_BUYINK", u"IDS_STRING_PURCHASED",
        u"IDS_STRING_CLOSE", u"IDS_STRING_REMINDMELATER", u"IDS_STRING_PRINTTHISWINDOW",
        u"IDS_STRING_LOOKMOBILEPHONE", u"IDS_STRING_GROUP", u"IDS_STRING_INKCODES", u"IDS_STRING_INKLOW",
        u"IDS_STRING_INKLOW2", u"IDS_STRING_INKREPLACE", u"IDS_STRING_INKREPLACE2", u"IDS_STRING_INKCHANGE_NEAR",
        u"IDS_STRING_INKCHANGE_NEAR2", u"IDS_STRING_DESCRIPTION2", u"IDS_STRING_DISPNOAGAIN",
        u"IDS_STRING_BTNCLOSE", u"IDS_STRING_BANNER_HEADLINE", u"IDS_STRING_BANNER_TEXT",
        u"IDS_STRING_PROMOTION_HEADLINE", u"IDS_STRING_PROMOTION_TEXT"};
    for (const char* file : {kEnglishStringFile, kHebrewStringFile}) {
        auto bytes = ReadBytes(SampleModule(file));
        ASSERT_GE(bytes.size(), 2u);
        // The two bytes are the UTF-16 little-endian mark, so DecodePage takes its UTF-16 branch
        // below.
        ASSERT_EQ(bytes[0], 0xFF);
        ASSERT_EQ(bytes[1], 0xFE);
        std::u16string content = DecodePage(bytes);
        EXPECT_NE(content.find(u"\r\n[UT]\r\n"), std::u16string::npos) << file;
        for (const char16_t* name : names) {
            // The quotes and line break around the name make the match exact; without them
            // IDS_STRING_CAPTION would also be found inside IDS_STRING_CAPTION2.
            std::u16string key = u"\r\n\"" + std::u16string(name) + u"\"=\"";
            size_t at = content.find(key);
            ASSERT_NE(at, std::u16string::npos) << file << " " << text::ToUtf8(name);
            // The key itself begins with a line break, so the search skips those two characters to
            // find the end of the entry's own line.
            size_t end = content.find(u"\r\n", at + 2);
            EXPECT_EQ(content.substr(end - 2, 2), u"\";") << file << " " << text::ToUtf8(name);
        }
        // The range spans the Hebrew and Arabic blocks. One such character is enough for the
        // Hebrew strings, and the English ones must have none, which catches swapped contents.
        bool rightToLeft = std::any_of(content.begin(), content.end(), [](char16_t c) { return c >= 0x0590 && c <= 0x06FF; });
        EXPECT_EQ(rightToLeft, std::string(file) == kHebrewStringFile);
    }
}

}  // namespace
}  // namespace inkpopup::testing
