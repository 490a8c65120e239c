/*
 * Runs a CInkMeter against a dialog whose gauge items are recorder windows, then checks which
 * commands each gauge got, in which order and with which numbers in the attached block. A gauge
 * test creates the items first, fills the meter with cartridge records, calls InitGauges or
 * UpdateGauges with the dialog, and reads the journal by control id. The journal is one global map
 * shared by the window procedure and the tests, so it is cleared before each test and again where
 * a single update is to be seen alone. The last test replays the journal into a GaugeState to
 * learn what value a gauge would show.
 */
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display/gauge_control.h"
#include "display/gauge_state.h"
#include "display/ink_meter.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"

namespace inkpopup::display {
namespace {

using namespace win;
using ::testing::ElementsAre;

// One WM_USER message as it arrived: the command is the wParam, the block a copy of what the
// lParam pointed to.
struct Received {
    int command;
    // Tells a command sent without a block from one whose block is all zeros; the block member is
    // zero-filled in both cases.
    bool hasBlock;
    GaugeBlock block;
};

// Gauge items that record every command they receive.
std::map<int, std::vector<Received>> journal;

// The block is copied while the message is being handled, since the lParam points into the
// sender's memory and the tests read the journal long after the call. Filing by control id lets a
// test name a gauge by its item number.
LRESULT RecorderProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) {
        Received r{static_cast<int>(wp), lp != 0, {}};
        if (lp) r.block = *reinterpret_cast<const GaugeBlock*>(lp);
        journal[GetDlgCtrlID(h)].push_back(r);
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

// Owns a dialog that starts without children; each test adds as many gauge items as it needs, so a
// gauge beyond the record count can be shown to stay untouched.
class InkMeterTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        // The map outlives a test, and the same item numbers come back in the next one.
        journal.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = instance_;
        wc.lpszClassName = u"GaugeRecorder";
        RegisterClassW(&wc);
        WNDCLASSW pc{};
        pc.lpfnWndProc = DefWindowProcW;
        pc.hInstance = instance_;
        pc.lpszClassName = u"MeterTestDialog";
        RegisterClassW(&pc);
        dialog_ = CreateWindowExW(0, u"MeterTestDialog", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, instance_,
                                  nullptr);
    }
    // The dialog goes first and takes its child items with it: a window class cannot be
    // unregistered while a window of it still exists.
    void TearDown() override {
        DestroyWindow(dialog_);
        UnregisterClassW(u"GaugeRecorder", instance_);
        UnregisterClassW(u"MeterTestDialog", instance_);
    }
    // Creates items with consecutive ids from kFirstGaugeItem, 17560 in the expectations below.
    // For a child window the menu argument carries the control id, hence the cast. Items are 16
    // wide at a pitch of 20, so they do not overlap.
    void AddGaugeItems(int count) {
        for (int k = 0; k < count; ++k)
            CreateWindowExW(0, u"GaugeRecorder", u"", WS_CHILD, 10 + 20 * k, 10, 16, 80, dialog_,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(kFirstGaugeItem + k)), instance_, nullptr);
    }
    // Looking up an item that received nothing inserts an empty entry, so the answer is an empty
    // list and not an error.
    static std::vector<int> Commands(int item) {
        std::vector<int> out;
        for (const Received& r : journal[item]) out.push_back(r.command);
        return out;
    }

    // An arbitrary value that no module stands behind. Registration, creation and unregistration
    // have to pass the same one, because window classes are looked up by name and instance.
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x4d4d);
    HWND dialog_ = nullptr;
};

TEST_F(InkMeterTest, NamesSplitAtTheFirstBarAndColourZeroIsRefused) {
    CInkMeter meter;
    // With a bar, both halves lose their surrounding blanks: " Black | Photo " becomes "Black" and
    // "Photo". The second argument is the colour, the fifth the level, the sixth the state and the
    // last the extra value the query test varies.
    EXPECT_EQ(meter.AddCartridge(u" Black | Photo ", 1, 0, 0, 50, 0, 0), 1);
    EXPECT_EQ(meter.AddCartridge(u" Cyan  ", 2, 0, 0, 50, 0, 0), 1);
    EXPECT_EQ(meter.AddCartridge(u"Magenta", 0, 0, 0, 50, 0, 0), 0);
    // The refused record leaves no gap: two of three calls succeeded, so index 2 is already past
    // the end and its name is empty.
    EXPECT_EQ(meter.GetCartridgeCount(), 2);
    EXPECT_EQ(meter.GetCartridgeName(0), u"Black");
    EXPECT_EQ(meter.GetCartridgeSubName(0), u"Photo");
    EXPECT_EQ(meter.GetCartridgeName(1), u" Cyan  ");  // no bar: kept with its blanks
    EXPECT_EQ(meter.GetCartridgeName(2), u"");
}

TEST_F(InkMeterTest, QueriesOfTheRecordsAndTheDisplayType) {
    struct Case {
        int type;
        // Level 128 is the unknown reading in these rows; 50 and 60 are ordinary ones. The extra
        // values stand for the last argument of AddCartridge.
        int firstLevel, firstExtra, secondLevel, secondExtra;
        // Expected answers. The view window depends on the type alone, 30 and 40 giving 1, while
        // unavailability follows the first record's extra: 2 gives 1, and 2 on the second record
        // alone gives 0.
        int unknown, viewWindow, unavailable;
    };
    const Case cases[] = {
        {11, 50, 0, 60, 0, 0, 0, 0},
        {11, 50, 0, 128, 0, 1, 0, 0},   // one unknown level among others
        {11, 50, 2, 60, 0, 0, 0, 1},    // no levels: unknown only for the segmented type
        {20, 50, 2, 60, 0, 1, 0, 1},
        {20, 50, 0, 60, 2, 0, 0, 0},    // only the first record's extra counts
        {30, 50, 0, 60, 0, 0, 1, 0},
        {40, 128, 0, 60, 0, 1, 1, 0},
        {12, 50, 0, 60, 0, 0, 0, 0},
        {10, 50, 0, 60, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Records accumulate in a meter, so each row starts with a new one.
        CInkMeter meter;
        meter.displayType = c.type;
        meter.AddCartridge(u"A", 1, 0, 0, c.firstLevel, 0, c.firstExtra);
        meter.AddCartridge(u"B", 2, 0, 0, c.secondLevel, 0, c.secondExtra);
        EXPECT_EQ(meter.HasUnknownLevel(), c.unknown) << c.type << " " << c.firstExtra << " " << c.secondLevel;
        EXPECT_EQ(meter.IsViewWindowMode(), c.viewWindow) << c.type;
        EXPECT_EQ(meter.IsLevelUnavailable(), c.unavailable) << c.type << " " << c.firstExtra;
    }
    // Without records there is no first record to consult, and each query has to answer 0.
    CInkMeter empty;
    EXPECT_EQ(empty.HasUnknownLevel(), 0);
    EXPECT_EQ(empty.IsLevelUnavailable(), 0);
    EXPECT_EQ(empty.GetCartridgeCount(), 0);
}

TEST_F(InkMeterTest, ThreeRecordsOnTypeElevenTouchThreeItems) {
    AddGaugeItems(4);
    CInkMeter meter;
    meter.displayType = 11;
    meter.AddCartridge(u"K", 1, 0, 0, 60, 0, 0);
    meter.AddCartridge(u"C", 2, 0, 0, 20, 1, 0);
    meter.AddCartridge(u"M", 3, 0, 0, 140, 2, 0);  // an over-full reading is shown as 100
    ASSERT_EQ(meter.InitGauges(dialog_), 1);
    // The show flag is derived as a caller would do it. Levels 60, 20 and 140 are all known, so it
    // is 1 here.
    meter.UpdateGauges(dialog_, meter.HasUnknownLevel() ? 0 : 1);
    // InitGauges sends 13 and the first 14, UpdateGauges the rest. State 0 ends with the second
    // 14, state 1 adds 15 and state 2 adds 16.
    EXPECT_THAT(Commands(17560), ElementsAre(13, 14, 14));
    EXPECT_THAT(Commands(17561), ElementsAre(13, 14, 14, 15));
    EXPECT_THAT(Commands(17562), ElementsAre(13, 14, 14, 16));
    // The fourth item exists but has no record, so neither call may address it.
    EXPECT_TRUE(Commands(17563).empty());
    const GaugeBlock& setup = journal[17561][0].block;
    // In the set-up block slot 0 matches the record's colour number, 2, and not the record count
    // of 3.
    EXPECT_EQ(setup[0], 2);
    EXPECT_EQ(setup[65], 2);
    EXPECT_EQ(setup[66], 100);
    EXPECT_EQ(setup[68], -1);
    // A gauge's level sits in the slot one above its index: the third gauge uses slot 3. Entry 2
    // is the 14 sent by the update, where 140 was cut to 100.
    EXPECT_EQ(journal[17562][2].block[3], 100);
    EXPECT_EQ(journal[17561][3].block[67], 0);  // the low-ink icon comes from command 15 itself
}

TEST_F(InkMeterTest, AnUnknownLevelBlanksEveryGauge) {
    AddGaugeItems(3);
    CInkMeter meter;
    meter.displayType = 11;
    meter.AddCartridge(u"K", 1, 0, 0, 60, 0, 0);
    meter.AddCartridge(u"C", 2, 0, 0, 128, 0, 0);
    meter.InitGauges(dialog_);
    // One reading of 128 is enough to make the answer 1, which is why the flag passed next is 0
    // and even the first gauge, with a good 60, gets 18 in place of 14.
    ASSERT_EQ(meter.HasUnknownLevel(), 1);
    meter.UpdateGauges(dialog_, 0);
    EXPECT_THAT(Commands(17560), ElementsAre(13, 14, 18));
    EXPECT_THAT(Commands(17561), ElementsAre(13, 14, 18));
}

TEST_F(InkMeterTest, TypeTwelveHighlightsOneGauge) {
    AddGaugeItems(3);
    CInkMeter meter;
    meter.displayType = 12;
    // Counted from one: 2 marks the second gauge, item 17561.
    meter.highlightIndex = 2;
    for (int k = 1; k <= 3; ++k) meter.AddCartridge(u"X", k, 0, 0, 50, 0, 0);
    meter.InitGauges(dialog_);
    meter.UpdateGauges(dialog_, 1);
    EXPECT_THAT(Commands(17560), ElementsAre(28, 29, 29));
    // 28 and 29 come from the set-up, as for the other two gauges. The update then sends 27
    // without a block, 28 with a full level of 100, and 33 with the real level of 50.
    EXPECT_THAT(Commands(17561), ElementsAre(28, 29, 27, 28, 33));
    EXPECT_THAT(Commands(17562), ElementsAre(28, 29, 29));
    EXPECT_FALSE(journal[17561][2].hasBlock);
    EXPECT_EQ(journal[17561][3].block[2], 100);
    EXPECT_EQ(journal[17561][4].block[2], 50);
}

// What one update sends to the second gauge, by display type, highlight, level, state and
// show flag; and the flags and level of the last block it received.
TEST_F(InkMeterTest, UpdateSequencesByDisplayType) {
    struct Case {
        int type;
        bool highlighted;
        // Level and state belong to the second record; show is the flag handed to UpdateGauges.
        int level, state, show;
        std::vector<int> commands;
        // Expected slots 2, 67 and 68 of the last block. Slot 2 is the second gauge's level.
        int32_t lastLevel, lastIconOn, lastIconKind;
    };
    // Two examples: type 10, level 50, state 1 sends 22 and then 23, whose block turns the icon
    // on; type 12 highlighted with state 2 sends 27, 28, 33 and a second 33 with icon kind 1.
    // Levels 255 and 254 are markers shown as 100 with the icon on, 253 is shown as 0 with it off.
    // With show at 0 the level is sent as 0, and a highlighted gauge gets the same 32 as an
    // ordinary one.
    const Case cases[] = {
        {10, false, 50, 0, 1, {22}, 50, 0, 0},
        {10, false, 50, 1, 1, {22, 23}, 50, 1, 0},
        {10, false, 50, 2, 1, {22, 24}, 50, 0, 0},
        {10, false, 255, 0, 1, {25}, 100, 1, 1},
        {10, false, 50, 0, 0, {25}, 0, 0, 0},
        {11, false, 140, 0, 1, {14}, 100, 0, 0},  // over-full: sent as 100
        {11, false, 30, 1, 1, {14, 15}, 30, 0, 0},
        {11, false, 30, 2, 1, {14, 16}, 30, 0, 0},
        {11, false, 254, 0, 1, {18}, 100, 1, 1},
        {11, false, 253, 0, 1, {18}, 0, 0, 0},
        {12, false, 50, 0, 1, {29}, 50, 0, 0},
        {12, false, 50, 1, 1, {29, 30}, 50, 0, 0},
        {12, false, 50, 2, 1, {29, 31}, 50, 0, 0},
        {12, false, 255, 0, 1, {32}, 100, 1, 1},
        {12, false, 50, 0, 0, {32}, 0, 0, 0},
        {12, true, 50, 0, 1, {27, 28, 33}, 50, 0, -1},
        {12, true, 50, 1, 1, {27, 28, 33, 33}, 50, 1, 0},
        {12, true, 50, 2, 1, {27, 28, 33, 33}, 50, 1, 1},
        {12, true, 255, 0, 1, {33}, 100, 1, 1},
        {12, true, 253, 0, 1, {33}, 0, 0, 1},
        {12, true, 50, 0, 0, {32}, 0, 0, 0},
    };
    // Created once for all rows; only the journal and the meter are renewed.
    AddGaugeItems(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.highlighted ? " highlighted" : "") << " level "
                                          << c.level << " state " << c.state << " show " << c.show);
        CInkMeter meter;
        meter.displayType = c.type;
        // Position 1 puts the highlight on the first gauge, so the second one is treated as an
        // ordinary gauge.
        meter.highlightIndex = c.highlighted ? 2 : 1;
        meter.AddCartridge(u"K", 1, 0, 0, 50, 0, 0);
        meter.AddCartridge(u"C", 2, 0, 0, c.level, c.state, 0);
        // InitGauges is not called here, so the lists hold nothing but the commands of one update.
        journal.clear();
        meter.UpdateGauges(dialog_, c.show);
        EXPECT_EQ(Commands(17561), c.commands);
        // Taking the last element of an empty list is undefined, so the row must stop here if
        // nothing arrived.
        ASSERT_FALSE(journal[17561].empty());
        const Received& last = journal[17561].back();
        ASSERT_TRUE(last.hasBlock);
        EXPECT_EQ(last.block[2], c.lastLevel);
        EXPECT_EQ(last.block[67], c.lastIconOn);
        EXPECT_EQ(last.block[68], c.lastIconKind);
        EXPECT_EQ(last.block[0], 2);  // the number of records
        // Only the rows that send 27, 28 and 33 have command 28 at index 1; the highlighted rows
        // with a single command would be read past their end.
        if (c.highlighted && c.commands.size() >= 3) {
            const GaugeBlock& full = journal[17561][1].block;  // command 28
            EXPECT_EQ(full[0], 1);
            EXPECT_EQ(full[2], 100);
            EXPECT_EQ(full[65], 2);
            EXPECT_EQ(full[66], 100);
            EXPECT_EQ(full[68], -1);
        }
    }
}

TEST_F(InkMeterTest, WithoutRecordsFifteenDefaultGaugesAtMost) {
    AddGaugeItems(17);
    CInkMeter meter;
    meter.displayType = 11;
    // With no records of its own, the meter makes default ones here, and stops at 15 although 17
    // items are waiting.
    meter.InitGauges(dialog_);
    EXPECT_EQ(meter.GetCartridgeCount(), 15);
    for (int k = 0; k < 15; ++k) {
        ASSERT_EQ(journal[17560 + k].size(), 2u) << k;
        // Items 0 to 12 get the numbers 1 to 13 in slot 0; items 13 and 14 get 0.
        EXPECT_EQ(journal[17560 + k][0].block[0], k < 13 ? k + 1 : 0) << k;
    }
    EXPECT_TRUE(journal[17575].empty());
    meter.UpdateGauges(dialog_, 1);
    // The default records carry no level to show: the update sends 18 although the show flag is 1.
    EXPECT_THAT(Commands(17574), ElementsAre(13, 14, 18));
}

TEST_F(InkMeterTest, MarkersOnTypeEleven) {
    AddGaugeItems(2);
    CInkMeter meter;
    meter.displayType = 11;
    // 255 is the full marker: slot 1 becomes 100 and both icon slots 1. The 251 of the next record
    // is shown as 0 with the icon off.
    meter.AddCartridge(u"K", 1, 0, 0, 255, 0, 0);
    meter.AddCartridge(u"C", 2, 0, 0, 251, 0, 0);
    meter.InitGauges(dialog_);
    meter.UpdateGauges(dialog_, 1);
    const GaugeBlock& full = journal[17560].back().block;
    EXPECT_EQ(journal[17560].back().command, 18);
    EXPECT_EQ(full[1], 100);
    EXPECT_EQ(full[67], 1);
    EXPECT_EQ(full[68], 1);
    const GaugeBlock& empty = journal[17561].back().block;
    EXPECT_EQ(journal[17561].back().command, 18);
    EXPECT_EQ(empty[2], 0);
    EXPECT_EQ(empty[67], 0);
}

TEST_F(InkMeterTest, TypeTwentyDrivesOneSegmentedGauge) {
    AddGaugeItems(1);
    HWND caption = CreateWindowExW(0, u"GaugeRecorder", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dialog_,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(315)), instance_, nullptr);
    CInkMeter meter;
    meter.displayType = 20;
    meter.gaugeCount = 4;
    meter.AddCartridge(u"Colour", 4, 0, 0, 40, 1, 0);
    meter.InitGauges(dialog_);
    EXPECT_FALSE(IsWindowVisible(caption));
    meter.UpdateGauges(dialog_, 1);
    EXPECT_THAT(Commands(17560), ElementsAre(26, 5, 6, 6, 7));
    EXPECT_EQ(journal[17560][0].block[0], 0xFFFFFF);
    EXPECT_EQ(journal[17560][1].block[0], 5);  // no SA data for this printer: the default step count
    const GaugeBlock& segments = journal[17560][3].block;
    // The level blocks repeat the step count of command 5 in slot 0, and the single reading of 40
    // is copied into four level slots.
    EXPECT_EQ(segments[0], 5);
    EXPECT_THAT(std::vector<int32_t>(segments.begin() + 2, segments.begin() + 6), ElementsAre(40, 40, 40, 40));
    EXPECT_FALSE(journal[17560][4].hasBlock);
}

// A printer of the test's own whose model data names the segmented gauge's ink kind
// (the key holds the kind less one).
void InstallPrinterOfInkKind(const testing::Sandbox& sandbox, int kind) {
    namespace spooler = platform::spooler;
    // ModelName has to match the section name in SA.DAT, and SADat names that file relative to
    // this one's folder.
    const std::filesystem::path vif =
        sandbox.WriteFile("drivers/own/OWN.VIF", "[CommonDrvInfo]\nModelName=M\nSADat=SA.DAT\n");
    // Kind 2 is written as 1, kind 8 as 7.
    sandbox.WriteFile("drivers/own/SA.DAT", "[M]\nInkInitNum=" + std::to_string(kind - 1) + "\n");
    spooler::DriverInfo3 driver;
    driver.name = u"Own Driver";
    // Only a path: no library is written there. The data file is the one with contents behind it.
    driver.driverPath = text::FromUtf8((vif.parent_path() / "own.so").string());
    driver.dataFile = text::FromUtf8(vif.string());
    // The driver is registered before the printer that refers to it by name.
    ASSERT_EQ(spooler::AddDriver(driver), spooler::ERROR_SUCCESS);
    spooler::PrinterInfo2 printer;
    printer.printerName = u"Own";
    printer.driverName = driver.name;
    printer.portName = u"USB001";
    ASSERT_EQ(spooler::AddPrinter(printer), spooler::ERROR_SUCCESS);
}

// A picture of a gauge state for the gallery.
void SaveGaugePicture(const GaugeState& gauge, int width, int height, const std::string& name) {
    const char* dir = std::getenv("INKPOPUP_GALLERY");
    if (!dir) return;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PaintGauge(gauge, dc);
    std::filesystem::create_directories(dir);
    cairo_surface_write_to_png(GetBitmapSurface(bitmap), (std::filesystem::path(dir) / name).c_str());
    // A bitmap has to leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Whatever the ink kind, the segmented gauge of display type 20 ends up showing the
// cartridge's level: every slot the kind reads holds it.
TEST_F(InkMeterTest, TypeTwentyShowsTheLevelForEveryInkKind) {
    for (int kind = 2; kind <= 8; ++kind) {
        // Each pass gets its own sandbox, so the printer "Own" is installed anew with the data of
        // this kind.
        testing::Sandbox fresh;
        InstallPrinterOfInkKind(fresh, kind);
        journal.clear();
        AddGaugeItems(1);
        CInkMeter meter;
        // Leads the meter to the model data written above; the earlier type 20 test names no
        // printer and gets the default step count.
        meter.printerName = u"Own";
        meter.displayType = 20;
        meter.gaugeCount = 4;
        meter.AddCartridge(u"Colour", 4, 0, 0, 40, 0, 0);
        meter.InitGauges(dialog_);
        meter.UpdateGauges(dialog_, 1);
        GaugeState gauge = NewGaugeState(RECT{0, 0, 16, 80});
        // Replays the commands in the order received, with a null block where none was sent, so
        // the state goes through the same steps as a live gauge.
        for (const Received& r : journal[kFirstGaugeItem]) ApplyGaugeCommand(gauge, r.command, r.hasBlock ? &r.block : nullptr);
        EXPECT_EQ(gauge[kKind], kind);
        EXPECT_EQ(GaugeDisplayedValue(gauge), 40) << "ink kind " << kind;
        SaveGaugePicture(gauge, 16, 80, "type20-ink-kind" + std::to_string(kind) + ".png");
        // The dialog lasts for the whole loop. A leftover item would share its id with the next
        // pass's item and could be found in its place.
        DestroyWindow(GetDlgItem(dialog_, kFirstGaugeItem));
    }
}

}  // namespace
}  // namespace inkpopup::display
