/*
 * Exercises the built printer library through its exported functions, with queues on a CUPS test
 * server behind it. A wrapper class turns the raw calls, with their two-step size queries and
 * library-owned buffers, into plain strings; a fixture starts the server, adds two queues and
 * loads the library before each of its tests. Some tests also read the same queue directly with
 * ReadPrinterStatus, so the exported answers and the parsed status are checked against one report.
 * The last test stands outside the fixture because it needs a server that stays silent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "cups/printer_status/printer_status.h"
#include "platform/core/root.h"
#include "platform/kernel/library.h"
#include "platform/text/text.h"
#include "printer/printer_library_abi.h"
#include "tests/support/cups_server.h"
#include "tests/support/sandbox.h"

namespace inkpopup::cups {
namespace {

namespace abi = printer::abi;
using testing::CupsServer;
using testing::InkReport;
using testing::QueueOptions;

// The cartridge identification command: "ia" 01 00 00.
constexpr uint8_t kCartridgeCommand[] = {0x69, 0x61, 0x01, 0x00, 0x00};

// The built library, loaded as the module loads a printer library.
class Loaded {
public:
    Loaded() : library_(platform::kernel::Library::Load(INKPOPUP_IPP_PRINTER_LIBRARY)) {}
    bool Ok() const { return library_ != nullptr; }
    // The cast is unchecked, so F must match the exported signature. The result is null when the
    // library did not load, and the callers below call it straight away, so Ok() has to be
    // asserted first.
    template <typename F>
    F Entry(const char* name) const {
        return reinterpret_cast<F>(library_ ? library_->Symbol(name) : nullptr);
    }

    // The reply to the cartridge identification command, or nullopt when the library said 0.
    std::optional<std::string> Cartridges(const char16_t* queue) const {
        uint8_t* response = nullptr;
        int length = 0;
        int result = Entry<abi::PrGetD4CommandResponseFn>("PrGetD4CommandResponse")(
            queue, kCartridgeCommand, sizeof kCartridgeCommand, &response, &length);
        std::optional<std::string> reply;
        // The reply is copied by its length, with no need of a terminator, and before the release
        // below ends the buffer's life.
        if (result == 1 && response) reply = std::string(reinterpret_cast<char*>(response), length);
        // The buffer belongs to the library and goes back through its own release function, even
        // when the result was not 1.
        if (response) Entry<abi::PrReleasePrinterStatusFn>("PrReleasePrinterStatus")(response);
        return reply;
    }

    // The three-call serial number exchange; empty when any step answers otherwise.
    std::string Serial(const char16_t* queue, uint8_t* kind) const {
        auto serial = Entry<abi::PrGetSerialID2Fn>("PrGetSerialID2");
        int length = 0;
        if (serial(queue, nullptr, &length, nullptr, 1) != abi::kSerialProbeAnswer) return {};
        // Reset so that the length check below sees only what the second call wrote, not a
        // leftover of the probe.
        length = 0;
        if (serial(queue, nullptr, &length, nullptr, 0) != abi::kSerialLengthAnswer || length <= 0) return {};
        std::string buffer(length, '\0');
        // Only this call receives kind, so an earlier return leaves the caller's value alone. The
        // length goes in as the buffer's size and comes back as the size used, hence the substr.
        if (serial(queue, buffer.data(), &length, kind, 0) < 0) return {};
        return buffer.substr(0, length);
    }

    std::u16string Model(const char16_t* queue) const {
        char16_t buffer[256] = {};
        // Counts char16_t elements, not bytes.
        int length = 256;
        if (Entry<abi::PrGetModelIdByComminicationFn>("PrGetModelIdByComminication")(queue, buffer, &length) != 1)
            return u"(none)";
        return buffer;
    }

    // Success is 0 here, while the cartridge and model calls answer 1. The text is copied before
    // the library frees its string, and "(none)" keeps a failure apart from an empty address.
    std::u16string Url(const char16_t* queue, int code, const char16_t* option) const {
        int length = 0;
        char16_t* url = nullptr;
        int result = Entry<abi::PrGetGoVornakUrl2Fn>("PrGetGoVornakUrl2")(queue, u"Generic Ink Printer", u"inktest:/x",
                                                                          u"", code, option, &length, &url);
        std::u16string text = result == 0 && url ? std::u16string(url) : u"(none)";
        if (url) Entry<abi::PrGoVornakUrlFreeFn>("PrGoVornakUrlFree")(url);
        return text;
    }

private:
    std::unique_ptr<platform::kernel::Library> library_;
};

class IppPrinterLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can call the
        // entry points without checking for null.
        ASSERT_TRUE(library_.Ok());
        ASSERT_TRUE(cups_.Running()) << cups_.Diagnostics();
        QueueOptions acme;
        acme.makeAndModel = "Acme InkJet 42";
        acme.deviceId = "MFG:Acme;MDL:InkJet 42;SN:ABC123;";
        ASSERT_TRUE(cups_.AddQueue("Acme42", acme)) << cups_.Diagnostics();
        ASSERT_TRUE(cups_.AddQueue("plain")) << cups_.Diagnostics();
    }

    // Members are built in this order and destroyed in reverse: the sandbox exists before the
    // server starts and the library loads, and it goes last.
    testing::Sandbox sandbox_;
    CupsServer cups_;
    Loaded library_;
};

TEST_F(IppPrinterLibraryTest, CartridgesSerialAndModelFromTheQueue) {
    InkReport report = InkReport::Cmyk({40, 80, 5, 0});
    report.markers.push_back({"Waste ink box", "none", "waste-ink", 30, 0, 100});
    // Grey goes in second, so the readings are Black 0, Grey 1, Cyan 2, Magenta 3 and Yellow 4.
    // The waste box is the sixth marker and drops out, which leaves five.
    report.markers.insert(report.markers.begin() + 1, {"Grey", "#808080", "ink-cartridge", -3, 10, 100});
    ASSERT_TRUE(cups_.Report("Acme42", report)) << cups_.Diagnostics();

    EXPECT_EQ(library_.Cartridges(u"Acme42"), "IA:00;Black,Grey,Cyan,Magenta,Yellow;");
    // Starts at a value that is neither 0 nor 1, so the check proves that the library wrote it.
    uint8_t kind = 9;
    EXPECT_EQ(library_.Serial(u"Acme42", &kind), "ABC123");
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(library_.Model(u"Acme42"), u"InkJet 42");

    std::optional<PrinterStatus> status = ReadPrinterStatus("Acme42");
    ASSERT_TRUE(status);
    std::vector<CartridgeReading> readings = CartridgeReadings(*status);
    ASSERT_EQ(readings.size(), 5u);
    EXPECT_EQ(readings[1].condition, kConditionLevelUnknown) << "-3 is no level of 0";
    EXPECT_EQ(readings[2].colorCode, 2);
    EXPECT_EQ(readings[3].condition, kConditionLow);
    EXPECT_EQ(readings[4].condition, kConditionEmpty);
    // One reason for magenta at 5 and one for yellow at 0; grey's unknown level adds none.
    EXPECT_EQ(status->reasons, (std::vector<std::string>{"marker-supply-low-warning", "marker-supply-empty-error"}));
}

TEST_F(IppPrinterLibraryTest, AQueueWithoutMarkersHasNoCartridgesButAnIdentity) {
    ASSERT_TRUE(cups_.Report("plain", InkReport{})) << cups_.Diagnostics();
    EXPECT_EQ(library_.Cartridges(u"plain"), std::nullopt);
    uint8_t kind = 9;
    const std::string serial = library_.Serial(u"plain", &kind);
    // A UUID is 32 hex digits and 4 hyphens; with its "urn:uuid:" prefix it would be 45
    // characters. Kind 0 tells this fallback from a device serial, which gives 1.
    EXPECT_EQ(serial.size(), 36u) << "the queue's UUID: " << serial;
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(library_.Model(u"plain"), u"Local Raw Printer");
    std::optional<PrinterStatus> status = ReadPrinterStatus("plain");
    ASSERT_TRUE(status);
    EXPECT_TRUE(CartridgeReadings(*status).empty());

    EXPECT_EQ(library_.Cartridges(u"nosuch"), std::nullopt);
    EXPECT_EQ(library_.Serial(u"nosuch", &kind), "");
    EXPECT_EQ(library_.Model(u"nosuch"), u"(none)");
    // An empty name fails like an unknown one instead of falling back to some other queue.
    EXPECT_EQ(library_.Cartridges(u""), std::nullopt);
}

TEST_F(IppPrinterLibraryTest, AddressesAndRegionFromTheSettingsOfTheQueuesPackage) {
    ASSERT_TRUE(platform::SetMachineSetting("spooler", "cups"));
    ASSERT_TRUE(platform::SetMachineSetting("driver_packages", sandbox_.Path("packages").string()));
    sandbox_.WriteFile("packages/generic.driver",
                       "[Driver]\nName=Generic Ink Printer\nDriverPath=pkg/GENERIC.DRV\n[Models]\nGeneric=1\n");
    // The settings lie in the directory that DriverPath names, beside the driver.
    sandbox_.WriteFile("packages/pkg/IPPPRN.INI",
                       "[URL]\n2=https://shop.example/buy?m={model}&s={serial}&p={printer}&o={option}\n"
                       "Default=https://info.example/{code}/{make}?x={unknown}\n[Settings]\nRegion=EU\n");

    // Values are percent-encoded: the space becomes %20 and the option's own "=" becomes %3D, so
    // it cannot be taken for part of the query's syntax.
    EXPECT_EQ(library_.Url(u"Acme42", 2, u"CLK=2"), u"https://shop.example/buy?m=InkJet%2042&s=ABC123&p=Acme42&o=CLK%3D2");
    // Code 7 has no entry and takes Default. {make} yields the whole make and model, and an
    // unknown placeholder stays as written.
    EXPECT_EQ(library_.Url(u"Acme42", 7, nullptr), u"https://info.example/7/Acme%20InkJet%2042?x={unknown}");

    auto region = library_.Entry<abi::PrGetREGIONFn>("PrGetREGION");
    int size = 0;
    ASSERT_EQ(region(u"plain", nullptr, &size), 1);
    // The size is in bytes: two letters and a terminator at 2 bytes each make 6, which fits the
    // three-element buffer below.
    ASSERT_EQ(size, 6);
    char16_t buffer[3] = {};
    EXPECT_EQ(region(u"plain", buffer, &size), 1);
    EXPECT_EQ(std::u16string(buffer), u"EU");

    // The library stays loaded while the file changes, so the answers below must come from the new
    // contents, without Default or Region.
    sandbox_.WriteFile("packages/pkg/IPPPRN.INI", "[URL]\n2=https://shop.example/\n");
    EXPECT_EQ(library_.Url(u"Acme42", 7, nullptr), u"(none)") << "no address for the code, no default";
    EXPECT_EQ(region(u"plain", nullptr, &size), 0);
    EXPECT_EQ(library_.Url(u"nosuch", 2, nullptr), u"(none)") << "no queue, no package";
}

TEST(IppPrinterLibraryUnreachableTest, AServerThatNeverAnswersGivesTheFailureAnswers) {
    testing::Sandbox sandbox;
    ASSERT_TRUE(platform::SetMachineSetting("cups_timeout", "1"));
    testing::SilentServer silent;
    // Without a listener the connection would be refused at once, and the test would not reach the
    // wait for an answer.
    ASSERT_TRUE(silent.Listening());
    Loaded library;
    ASSERT_TRUE(library.Ok());
    EXPECT_EQ(library.Cartridges(u"PX100"), std::nullopt);
    uint8_t kind = 0;
    EXPECT_EQ(library.Serial(u"PX100", &kind), "");
    EXPECT_FALSE(ReadPrinterStatus("PX100"));
}

}  // namespace
}  // namespace inkpopup::cups
