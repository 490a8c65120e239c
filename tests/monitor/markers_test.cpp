// The rules that turn a queue's markers into cartridge records and decide when a popup
// is raised: colours, conditions, unknown levels, and the remembered stages.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "monitor/alert_state.h"
#include "monitor/marker_cartridges.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using namespace inkpopup::monitor;

// The tests go from the small rules to the whole: ParseMarkerColour and AlarmFromReasons read
// single texts, CartridgesFromMarkers combines colours, levels and reasons into records, and
// AlertState decides from a queue whether a popup is due. Ink and Queue build the input in memory.
// AlertState carries its memory from one Observe to the next and through its file to the next
// instance, so in those tests the order of calls is part of the case.
Marker Ink(const std::string& name, const std::string& color, int level, std::optional<int> low = 10) {
    Marker marker;
    marker.name = name;
    marker.color = color;
    marker.type = "ink-cartridge";
    marker.level = level;
    marker.lowLevel = low;
    return marker;
}

// Without reasons the queue reports no alarm, so the markers' levels alone decide the outcome.
QueueStatus Queue(std::vector<Marker> markers, std::vector<std::string> reasons = {}) {
    QueueStatus queue;
    queue.name = "PX100";
    queue.state = QueueState::Idle;
    queue.markers = std::move(markers);
    queue.stateReasons = std::move(reasons);
    return queue;
}

TEST(MarkerColourTest, NearestGaugeCode) {
    // Colours between the gauge's own go to the closest one: #202020 is 32 per channel away from
    // black but 96 from the grey #808080, so it gets code 1. A marker with several colours counts
    // by its first, here cyan with code 2. Hex digits may be in either case.
    const struct {
        const char* text;
        uint8_t code;
    } cases[] = {
        {"#000000", 1}, {"#00FFFF", 2}, {"#ff00ff", 3},  {"#FFFF00", 4},  {"#FF0000", 9},
        {"#0000FF", 10}, {"#808080", 8}, {"#FFFFFF", 12}, {"#C0C0C0", 11}, {"#00FF00", 14},
        {"#202020", 1},  {"#00FFFF#FF00FF#FFFF00", 2},
    };
    for (const auto& c : cases) {
        const auto rgb = ParseMarkerColour(c.text);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(rgb) << c.text;
        EXPECT_EQ(NearestGaugeColour(*rgb), c.code) << c.text;
    }
}

TEST(MarkerColourTest, TextsThatAreNoColour) {
    // In turn: empty, a word, five digits, letters that are not hex, no leading #, and a stray
    // character after six digits. That last one differs from a second colour starting with #,
    // which is accepted above.
    for (const char* text : {"", "none", "#12345", "#GG0000", "00FFFF", "#00FFFFx"})
        EXPECT_FALSE(ParseMarkerColour(text)) << text;
}

TEST(MarkerAlarmTest, StateReasonsWithTheirSuffixes) {
    // The severity ending (-report, -warning, -error or none) does not change the alarm. An empty
    // paper tray is no supply alarm although its reason contains "empty", and when low and empty
    // are both reported, empty wins.
    const struct {
        std::vector<std::string> reasons;
        SupplyAlarm alarm;
    } cases[] = {
        {{}, SupplyAlarm::None},
        {{"media-empty-error", "paused"}, SupplyAlarm::None},
        {{"marker-supply-low-warning"}, SupplyAlarm::Low},
        {{"toner-low-report"}, SupplyAlarm::Low},
        {{"marker-ink-almost-empty-warning"}, SupplyAlarm::Low},
        {{"marker-supply-low-warning", "marker-supply-empty-error"}, SupplyAlarm::Empty},
        {{"toner-empty"}, SupplyAlarm::Empty},
    };
    for (const auto& c : cases) EXPECT_EQ(AlarmFromReasons(c.reasons), c.alarm) << ::testing::PrintToString(c.reasons);
}

TEST(CartridgesTest, LevelsBecomeConditionsInTheMarkersOrder) {
    // All four have the low level 10 that Ink sets by default: 40 and 80 are normal, 5 is low and
    // 0 is the end. The low reason changes no other cartridge, since Magenta's own level already
    // accounts for it.
    const auto cartridges = CartridgesFromMarkers(Queue({Ink("Black", "#000000", 40), Ink("Cyan", "#00FFFF", 80),
                                                         Ink("Magenta", "#FF00FF", 5), Ink("Yellow", "#FFFF00", 0)},
                                                        {"marker-supply-low-warning"}));
    ASSERT_EQ(cartridges.size(), 4u);
    const std::vector<CartridgeReading> expected = {
        {"Black", 1, 40, kConditionNormal, 0},
        {"Cyan", 2, 80, kConditionNormal, 0},
        {"Magenta", 3, 5, kConditionLow, 0},
        {"Yellow", 4, 0, kConditionEnd, 0},
    };
    // Comparing whole records also checks their order, the colour codes and that extra stays 0.
    EXPECT_EQ(cartridges, expected);
}

TEST(CartridgesTest, LevelsThePrinterCannotTellAreNotEmpty) {
    // The first three levels are special values, not percentages, and must not be read as empty.
    // Yellow's 150 is beyond the range and comes out as 100.
    const auto cartridges = CartridgesFromMarkers(Queue({Ink("Black", "#000000", kLevelUnknown),
                                                         Ink("Cyan", "#00FFFF", kLevelSomeRemaining),
                                                         Ink("Magenta", "#FF00FF", kLevelUnavailable),
                                                         Ink("Yellow", "#FFFF00", 150)}));
    ASSERT_EQ(cartridges.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cartridges[i].condition, kConditionLevelUnknown) << i;
    EXPECT_EQ(cartridges[0].extra, 0u);  // some levels are there
    EXPECT_EQ(cartridges[3].level, 100);
    EXPECT_EQ(cartridges[3].condition, kConditionNormal);

    // Here no marker has a level, unlike above where Yellow had one, so the first record carries
    // the flag that levels are unavailable.
    const auto none = CartridgesFromMarkers(
        Queue({Ink("Black", "#000000", kLevelUnavailable), Ink("Color", "none", kLevelUnavailable)}));
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].extra, kExtraLevelsUnavailable);
    // Code 8 is also what #808080 gets in MarkerColourTest.
    EXPECT_EQ(none[1].colorCode, 8);  // no colour: grey
}

TEST(CartridgesTest, WasteBoxesGetNoGaugeAndALowReasonMarksTheLowestCartridge) {
    Marker waste = Ink("Waste", "none", 95);
    waste.type = "waste-ink";
    // With no low level given, the levels of 30 and 20 set off nothing themselves. The queue's
    // reason names no cartridge, so it is put on the lowest: Cyan at 20, which becomes the end
    // condition because the reason is the empty one. The waste box is dropped, which moves Cyan
    // from the third marker to the second record.
    const auto cartridges = CartridgesFromMarkers(
        Queue({Ink("Black", "#000000", 30, std::nullopt), waste, Ink("Cyan", "#00FFFF", 20, std::nullopt)},
              {"marker-supply-empty-error"}));
    ASSERT_EQ(cartridges.size(), 2u);
    EXPECT_EQ(cartridges[0].condition, kConditionNormal);
    EXPECT_EQ(cartridges[1].name, "Cyan");
    EXPECT_EQ(cartridges[1].condition, kConditionEnd);
    EXPECT_TRUE(CartridgesFromMarkers(Queue({})).empty());
}

TEST(ListLineTest, NameStateAndEachMarker) {
    QueueStatus queue = Queue({Ink("Photo Black", "#000000", 40), Ink("Cyan", "#00FFFF", kLevelSomeRemaining)});
    queue.state = QueueState::Stopped;
    // The special level prints as words, without a percent sign; a queue without markers says so
    // instead of ending after its state.
    EXPECT_EQ(ListLine(queue), "PX100\tstopped\tPhoto Black 40%\tCyan some remaining");
    EXPECT_EQ(ListLine(Queue({})), "PX100\tidle\tno markers");
}

class AlertStateTest : public SandboxTest {
protected:
    // The tests do not create these folders, so saving has to cope with their absence.
    fs::path File() const { return sandbox_.root() / "state" / "inkpopup" / "monitor-alerts"; }
};

TEST_F(AlertStateTest, RaisesOncePerStageUntilTheLevelRises) {
    AlertState alerts(File());
    const struct {
        std::vector<int> levels;  // Black, Cyan (low level 10)
        std::vector<std::string> reasons;
        const char* raised;       // the mode, or "" for no popup
    } steps[] = {
        {{50, 60}, {}, ""},
        {{9, 60}, {"marker-supply-low-warning"}, "AUTO10"},  // Black low
        {{8, 60}, {"marker-supply-low-warning"}, ""},        // the same stage: no second popup
        {{4, 60}, {"marker-supply-low-warning"}, "AUTO05"},  // lower stage
        {{4, 7}, {"marker-supply-low-warning"}, "AUTO05"},   // another cartridge runs low
        {{0, 7}, {"marker-supply-empty-error"}, "AUTO00"},
        {{100, 7}, {"marker-supply-low-warning"}, ""},       // Black replaced
        {{100, 60}, {}, ""},                                 // Cyan replaced
        {{9, 60}, {}, "AUTO10"},                             // Black runs low again
    };
    // The steps share one AlertState and build on each other. In step 6 Cyan is still low at 7 and
    // the reason is still set, but that stage was already shown, so nothing is raised. Black's
    // return to 100 clears its memory, which is why 9 in step 8 raises AUTO10 again.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto mode = alerts.Observe(
            Queue({Ink("Black", "#000000", steps[i].levels[0]), Ink("Cyan", "#00FFFF", steps[i].levels[1])},
                  steps[i].reasons));
        // An absent mode becomes the empty text, so one column of the table covers both outcomes.
        EXPECT_EQ(mode.value_or(""), steps[i].raised) << "step " << i;
        EXPECT_EQ(alerts.SaveProblem(), "");
    }
}

TEST_F(AlertStateTest, RememberedAcrossRestartsAndForgottenForADeletedQueue) {
    // Level 3 is above 0 but already in the AUTO05 stage, as 4 is in the steps above.
    const QueueStatus low = Queue({Ink("Black", "#000000", 3)});
    {
        AlertState alerts(File());
        EXPECT_EQ(alerts.Observe(low).value_or(""), "AUTO05");
    }
    {
        AlertState alerts(File());
        EXPECT_FALSE(alerts.Observe(low));  // shown before the restart
        // The last AlertState is built from the file alone, so it raises the popup again only if
        // Forget has saved its change.
        alerts.Forget("PX100");
    }
    AlertState alerts(File());
    EXPECT_EQ(alerts.Observe(low).value_or(""), "AUTO05");
    // Only the state file itself is left in its folder: no temporary files.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(File().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "monitor-alerts");
        ++files;
    }
    // Guards against the loop passing because the folder is empty.
    EXPECT_EQ(files, 1u);
}

TEST_F(AlertStateTest, NamesWithTabsAndAForeignFile) {
    {
        AlertState alerts(File());
        // These characters could be mistaken for the separators of a tab-separated line; the
        // second instance must find both names unchanged.
        QueueStatus queue = Queue({Ink("Black\tXL\\1", "#000000", 0)});
        queue.name = "Office\nPrinter";
        EXPECT_TRUE(alerts.Observe(queue));
        AlertState again(File());
        ASSERT_EQ(again.queues().count("Office\nPrinter"), 1u);
        EXPECT_EQ(again.queues().at("Office\nPrinter").count("Black\tXL\\1"), 1u);
    }
    // Truncating replaces the valid state. The second line resembles an entry for PX100, yet
    // nothing may be taken from a file whose first line is foreign.
    std::ofstream(File(), std::ios::trunc) << "something else\n4\tPX100\tBlack\n";
    AlertState foreign(File());
    EXPECT_TRUE(foreign.queues().empty());
}

TEST_F(AlertStateTest, FileUnderXdgStateHome) {
    // The value is copied before setenv changes the variable, since the pointer from getenv need
    // not stay valid.
    const std::string previous = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    setenv("XDG_STATE_HOME", sandbox_.Path("xdg-state").c_str(), 1);
    EXPECT_EQ(AlertState::DefaultFile(), sandbox_.root() / "xdg-state" / "inkpopup" / "monitor-alerts");
    if (previous.empty()) unsetenv("XDG_STATE_HOME");
    else setenv("XDG_STATE_HOME", previous.c_str(), 1);
}

}  // namespace
}  // namespace inkpopup::testing
