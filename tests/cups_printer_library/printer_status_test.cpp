/*
 * Checks the functions that turn a printer's status into what the popup shows, on statuses built
 * by hand, so no server is needed. Markers become cartridge readings with a colour code, a level
 * and a condition; a reading then becomes a record of the popup request. The printer's state
 * reasons can change the condition of a marker whose level is unknown. Serial number and model
 * come from the same status, with a fallback when the device ID lacks them.
 */
#include "cups/printer_status/printer_status.h"

#include <gtest/gtest.h>

namespace inkpopup::cups {
namespace {

// A readable colour goes to the nearest gauge colour: #00A0E0 is 95 off cyan in green and 31 in
// blue, so it gives 2. Of two joined colours the first counts. An unreadable colour such as "none"
// or "#12" leaves the choice to the name, in any letter case, and "Light Cyan" must give 5, not
// the 2 of plain cyan. With no colour word either, the code is 1.
TEST(GaugeColourCodeTest, NearestGaugeColourOrTheNamesColourWords) {
    struct Case {
        const char* color;
        const char* name;
        int code;
    } cases[] = {
        {"#000000", "", 1},           {"#00FFFF", "", 2},          {"#ff00ff", "", 3},
        {"#FFFF00", "", 4},           {"#7FFFFF", "", 5},          {"#FF80FF", "", 6},
        {"#808000", "", 7},           {"#808080", "", 8},          {"#FF0050", "", 9},
        {"#5000FF", "", 10},          {"#C0C0C0", "", 11},         {"#FF9600", "", 13},
        {"#3CFF00", "", 14},          {"#BBA755", "", 15},         {"#101010", "Photo Black", 1},
        {"#00A0E0", "", 2},           {"#E0E000", "", 4},          {"#00FFFF#FF00FF", "", 2},
        {"none", "Light Cyan", 5},    {"none", "Cyan", 2},         {"", "PHOTO MAGENTA ink", 6},
        {"none", "Tri-colour", 1},    {"#12", "Yellow", 4},        {"#GG0000", "", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(GaugeColourCode(c.color, c.name), c.code) << c.color << " " << c.name;
}

// The severity suffix does not decide the kind: "ink-empty-warning" is still Empty. "Almost empty"
// counts as Low, so the word "empty" alone is not enough, and reasons about media or waste give
// None even when they say low, empty or full.
TEST(KindOfReasonTest, ColourantReasonsWithAnySeverity) {
    struct Case {
        const char* reason;
        SupplyReason kind;
    } cases[] = {
        {"marker-supply-low-warning", SupplyReason::Low},   {"marker-supply-low-report", SupplyReason::Low},
        {"toner-low-warning", SupplyReason::Low},           {"ink-low", SupplyReason::Low},
        {"marker-ink-almost-empty-warning", SupplyReason::Low}, {"marker-supply-empty-error", SupplyReason::Empty},
        {"toner-empty-error", SupplyReason::Empty},         {"ink-empty-warning", SupplyReason::Empty},
        {"media-low-report", SupplyReason::None},           {"media-empty-error", SupplyReason::None},
        {"marker-waste-almost-full-warning", SupplyReason::None}, {"none", SupplyReason::None},
        {"cups-missing-filter-warning", SupplyReason::None},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfReason(c.reason), c.kind) << c.reason;
}

// The maximum is fixed at 100, so a level reads as a percentage. Marker takes the type before the
// level, unlike the parameters here.
Marker M(const char* name, const char* color, int level, int low = 10, const char* type = "ink-cartridge") {
    return Marker{name, color, type, level, low, 100};
}

TEST(CartridgeReadingsTest, LevelsLowAndEmptyAndLevelsThatAreNotKnown) {
    PrinterStatus s;
    // Cyan sits exactly on its low mark of 10 and already counts as low. The markers without a
    // known level report 0, the same as the empty magenta, so only the condition tells them apart.
    s.markers = {M("Black", "#000000", 40), M("Cyan", "#00FFFF", 10), M("Magenta", "#FF00FF", 0),
                 M("Yellow", "#FFFF00", kLevelUnknown), M("Waste", "none", 80, 0, "waste-ink"),
                 M("Photo", "#101010", kLevelSomeRemaining), M("Grey", "#808080", kLevelUnavailable),
                 M("Red", "#FF0050", 11, -1)};
    std::vector<CartridgeReading> r = CartridgeReadings(s);
    // Fatal on a mismatch, because the loop below indexes the seven expected rows by the size of
    // r.
    ASSERT_EQ(r.size(), 7u) << "the waste box is no cartridge";
    struct Expected {
        const char* name;
        int color, level, condition;
    } expected[] = {
        {"Black", 1, 40, kConditionNormal},          {"Cyan", 2, 10, kConditionLow},
        {"Magenta", 3, 0, kConditionEmpty},          {"Yellow", 4, 0, kConditionLevelUnknown},
        {"Photo", 1, 0, kConditionLevelUnknown},     {"Grey", 8, 0, kConditionLevelUnknown},
        {"Red", 9, 11, kConditionNormal},
    };
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].name, expected[i].name);
        EXPECT_EQ(r[i].colorCode, expected[i].color) << expected[i].name;
        EXPECT_EQ(r[i].level, expected[i].level) << expected[i].name;
        EXPECT_EQ(r[i].condition, expected[i].condition) << expected[i].name;
    }
}

// A reason speaks for the whole printer, not for one marker. It makes an unknown level empty only
// while no marker is known to be empty: black turns empty beside cyan at 50, then goes back to
// unknown once magenta at 0 accounts for the reason.
TEST(CartridgeReadingsTest, AnEmptyReasonWithoutLevelsMakesTheUnknownOnesEmpty) {
    PrinterStatus s;
    s.markers = {M("Black toner", "#000000", kLevelUnknown, -1, "toner"), M("Cyan", "#00FFFF", 50)};
    s.reasons = {"toner-low-warning"};
    EXPECT_EQ(CartridgeReadings(s)[0].condition, kConditionLevelUnknown) << "low alone tells no level";
    s.reasons = {"toner-empty-error"};
    EXPECT_EQ(CartridgeReadings(s)[0].condition, kConditionEmpty);
    // A known level of 50 outweighs the printer's empty reason.
    EXPECT_EQ(CartridgeReadings(s)[1].condition, kConditionNormal);
    s.markers.push_back(M("Magenta", "#FF00FF", 0));
    EXPECT_EQ(CartridgeReadings(s)[0].condition, kConditionLevelUnknown) << "the empty marker is known";
}

TEST(CartridgeReadingsTest, RecordsOfThePopupRequest) {
    const std::u16string name = u"Cyan";
    CartridgeInfo low = ToCartridgeInfo(CartridgeReading{"Cyan", 2, 8, kConditionLow}, name);
    EXPECT_EQ(low.m3, 8);
    EXPECT_EQ(low.m1, 8);
    EXPECT_EQ(low.nNotyfyColor, 2);
    EXPECT_EQ(low.byCondition, kConditionLow);
    // Compares addresses: the record points into the caller's string, which must therefore outlive
    // it.
    EXPECT_EQ(low.pszName, name.c_str());
    EXPECT_EQ(low.dwExtra, 0u);
    CartridgeInfo unknown = ToCartridgeInfo(CartridgeReading{"", 0, 0, kConditionLevelUnknown}, name);
    EXPECT_EQ(unknown.nNotyfyColor, 1) << "the popup refuses colour code 0";
    EXPECT_EQ(unknown.byCondition, kConditionLevelUnknown);
}

TEST(PrinterIdentityTest, SerialAndModelFromTheDeviceIdOrTheQueue) {
    PrinterStatus s;
    s.deviceId = "MFG:Acme;MDL:InkJet 42;SN:ABC123;";
    s.uuid = "urn:uuid:3f963599-514f-385c-4565-929062627292";
    s.makeAndModel = "Acme InkJet 42, driverless";
    // Starts false and is true after the first call, so both checks show that SerialNumber sets
    // the flag each time.
    bool fromDevice = false;
    EXPECT_EQ(SerialNumber(s, &fromDevice), "ABC123");
    EXPECT_TRUE(fromDevice);
    EXPECT_EQ(ModelId(s), "InkJet 42");
    // With SN and MDL gone, the serial falls back to the UUID without its "urn:uuid:" prefix, and
    // the model to the full make and model text, ", driverless" included.
    s.deviceId = "MFG:Acme;";
    EXPECT_EQ(SerialNumber(s, &fromDevice), "3f963599-514f-385c-4565-929062627292");
    EXPECT_FALSE(fromDevice);
    EXPECT_EQ(ModelId(s), "Acme InkJet 42, driverless");
}

}  // namespace
}  // namespace inkpopup::cups
