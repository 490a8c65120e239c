// When the monitor raises a popup and in which mode (the stages it remembers, also across
// restarts), and how it lists a queue.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "monitor/alert_state.h"
#include "monitor/queue_status.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
using namespace inkpopup::monitor;

using cups::Marker;

// The tests build queues in memory with Ink and Queue and pass them to ListLine or to an
// AlertState. Observe answers with the mode of the popup to raise, or with nothing, and updates
// what is remembered, so the order of the calls matters. Another AlertState on the same file plays
// the monitor after a restart.
Marker Ink(const std::string& name, const std::string& color, int level, int low = 10) {
    Marker marker;
    marker.name = name;
    marker.color = color;
    marker.type = "ink-cartridge";
    marker.level = level;
    marker.lowLevel = low;
    return marker;
}

// 3 is the IPP printer-state for idle, the word ListLine prints for it; the test that wants a
// stopped queue sets 5 itself.
cups::PrinterStatus Queue(std::vector<Marker> markers, std::vector<std::string> reasons = {}) {
    cups::PrinterStatus queue;
    queue.queue = "PX100";
    queue.state = 3;
    queue.markers = std::move(markers);
    queue.reasons = std::move(reasons);
    return queue;
}

TEST(ListLineTest, NameStateAndEachMarker) {
    cups::PrinterStatus queue = Queue({Ink("Photo Black", "#000000", 40), Ink("Cyan", "#00FFFF", cups::kLevelSomeRemaining),
                                       Ink("", "none", cups::kLevelUnavailable)});
    queue.state = 5;
    // Tabs separate the fields. The third marker has no name, so its position counted from 1
    // stands in, and the special levels print as words instead of a percentage.
    EXPECT_EQ(ListLine(queue), "PX100\tstopped\tPhoto Black 40%\tCyan some remaining\tMarker 3 unavailable");
    EXPECT_EQ(ListLine(Queue({})), "PX100\tidle\tno markers");
}

class AlertStateTest : public SandboxTest {
protected:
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
    // One AlertState lives through all steps. In step 4 Cyan drops to 7, below its low level of
    // 10, and sets off a popup, yet the mode is AUTO05 because Black stands at 4. Step 8 raises
    // AUTO10 with no state reason at all: the level of 9 is enough.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto mode = alerts.Observe(
            Queue({Ink("Black", "#000000", steps[i].levels[0]), Ink("Cyan", "#00FFFF", steps[i].levels[1])},
                  steps[i].reasons));
        EXPECT_EQ(mode.value_or(""), steps[i].raised) << "step " << i;
        EXPECT_EQ(alerts.SaveProblem(), "");
    }
}

TEST_F(AlertStateTest, NothingToShowNothingToRaise) {
    AlertState alerts(File());
    // A full waste box is no ink supply: even with a low reason on the queue it raises nothing.
    Marker waste = Ink("Waste", "none", 100);
    waste.type = "waste-ink";
    EXPECT_FALSE(alerts.Observe(Queue({}, {"marker-supply-empty-error"})));
    EXPECT_FALSE(alerts.Observe(Queue({waste}, {"marker-supply-low-warning"})));
    EXPECT_FALSE(alerts.Observe(Queue({Ink("Black", "#000000", cups::kLevelUnknown)})));
    // Queues with nothing to show leave no entry behind, although three were observed.
    EXPECT_TRUE(alerts.queues().empty());
}

TEST_F(AlertStateTest, RememberedAcrossRestartsAndForgottenForADeletedQueue) {
    const cups::PrinterStatus low = Queue({Ink("Black", "#000000", 3)});
    {
        AlertState alerts(File());
        EXPECT_EQ(alerts.Observe(low).value_or(""), "AUTO05");
    }
    {
        AlertState alerts(File());
        EXPECT_FALSE(alerts.Observe(low));  // shown before the restart
        // Forget has to reach the file by itself: no Observe follows in this block, and the next
        // AlertState knows only what the file holds.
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
    // The loop would also pass on an empty folder; the count proves that the file exists.
    EXPECT_EQ(files, 1u);
}

TEST_F(AlertStateTest, NamesWithTabsAndAForeignFile) {
    {
        AlertState alerts(File());
        // A tab, a backslash and, in the queue name, a line break would be taken for separators or
        // escapes in a file of tab-separated lines, so they must survive the way out and back.
        cups::PrinterStatus queue = Queue({Ink("Black\tXL\\1", "#000000", 0)});
        queue.queue = "Office\nPrinter";
        EXPECT_TRUE(alerts.Observe(queue));
        AlertState again(File());
        ASSERT_EQ(again.queues().count("Office\nPrinter"), 1u);
        EXPECT_EQ(again.queues().at("Office\nPrinter").count("Black\tXL\\1"), 1u);
    }
    // The second line looks like an entry, but the foreign first line must make the whole file
    // count for nothing. The temporary stream closes at the end of the statement, so the text is
    // on disk before the next AlertState reads it.
    std::ofstream(File(), std::ios::trunc) << "something else\n4\tPX100\tBlack\n";
    AlertState foreign(File());
    EXPECT_TRUE(foreign.queues().empty());
}

TEST_F(AlertStateTest, FileUnderXdgStateHome) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string previous = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    setenv("XDG_STATE_HOME", sandbox_.Path("xdg-state").c_str(), 1);
    // EXPECT rather than ASSERT, so that a failure does not skip the lines that put the variable
    // back for later tests in this process.
    EXPECT_EQ(AlertState::DefaultFile(), sandbox_.root() / "xdg-state" / "inkpopup" / "monitor-alerts");
    if (previous.empty()) unsetenv("XDG_STATE_HOME");
    else setenv("XDG_STATE_HOME", previous.c_str(), 1);
}

}  // namespace
}  // namespace inkpopup::testing
