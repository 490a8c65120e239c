// The ink reminder dialog run for real from the sample product resource modules, headless,
// with the scripted browser control: the sample printer is installed, the call context is
// begun as the ink popup export begins it, and an observed dialog looks at itself once its
// modal loop runs and then ends.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inkdialog/html_browse_dialog.h"
#include "simulator/driver_package/sample_printer.h"
#include "tests/browser_double/scripted_browser.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

// The request record of one popup call, with storage for its texts.
class Request {
public:
    Request(std::u16string mode, int32_t viewMode) : mode_(std::move(mode)), viewMode_(viewMode) {}
    // A null mode text.
    static Request WithoutMode(int32_t viewMode) {
        Request r(u"", viewMode);
        r.nullMode_ = true;
        return r;
    }
    Request& Add(std::u16string name, uint8_t colour, uint8_t m3, uint8_t condition, uint32_t extra = 0,
                 uint32_t viewParam = 0);
    // The six cartridges of the sample template's gauge row, all normal.
    Request& AddSixNormal();
    // The cartridges of the pictures of the dialog: one low black cartridge (single), or
    // the gauge row with cyan low and magenta empty.
    Request& AddPictureCartridges(bool single);
    CartridgeInfo& Record(size_t i) { return records_[i]; }
    const PopupRequest* Get();

private:
    std::u16string mode_;
    bool nullMode_ = false;
    int32_t viewMode_;
    std::vector<std::u16string> names_;
    std::vector<CartridgeInfo> records_;
    PopupRequest request_{};
};

// The dialog under test. It looks at itself from inside its modal loop, before any message
// that initialisation posted for the banner flow is handled; those messages are taken off
// the queue (and recorded) so that the banner flow never starts, and the dialog ends with
// kLooked.
class ObservedDialog : public inkdialog::CHTMLBrowseDialogDlg {
public:
    static constexpr win::UINT kLook = win::WM_APP + 0x300;
    static constexpr win::INT_PTR kLooked = 4242;
    using Look = std::function<void(ObservedDialog&)>;

    explicit ObservedDialog(Look look = {}, win::HWND parent = nullptr)
        : CHTMLBrowseDialogDlg(parent), look_(std::move(look)) {}

    win::BOOL initResult = -99;
    bool looked = false;
    bool visibleWhenLooked = false;
    std::vector<win::UINT> ownMessagesPosted;  // the dialog's own messages initialisation posted
    std::vector<std::pair<win::WPARAM, win::HICON>> iconsSet;  // WM_SETICON sent to the dialog

    // Texts and states of the dialog's items while it runs.
    std::u16string ItemText(int id) const;
    bool ItemEnabled(int id) const;

protected:
    win::BOOL OnInitDialog() override;
    bool OnMessage(win::UINT msg, win::WPARAM wp, win::LPARAM lp, win::LRESULT& result) override;

private:
    Look look_;
};

class InkDialogTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The call context of an ink popup: a sample string module of the build, the sample
    // bitmap module, the string file (null: none, as FY07 calls have) and the printer.
    void Begin(const char* stringModule, const char* stringFile, const std::u16string& printer);
    void Begin(const char* stringModule = "VKPOPSTR.DLL", const char* stringFile = "UT_English.ini") {
        Begin(stringModule, stringFile, printer_.printerName);
    }
    // The same with a string module of the test's own (a file path).
    void BeginWithModule(const std::filesystem::path& stringModule, const char* stringFile = "UT_English.ini");
    // A string module whose template 17500 has `pairs` cartridge slots (name and code
    // labels) and the browser placeholder; slot 0 without its code label when asked.
    std::filesystem::path WriteSlotTemplate(int pairs, bool slot0CodeLabel = true);

    // Runs the dialog from the request; the dialog's result.
    win::INT_PTR Run(ObservedDialog& dialog, Request& request, int32_t readInkCodes = 0);

    void TraceOn();
    std::string Trace() const;
    // Registers the mobile-phone purchase address of the sample driver.
    void RegisterMobileAddress();

    simulator::SamplePrinter printer_;
    ScopedScriptedFactory factory_;
    bool inContext_ = false;
    bool traceOn_ = false;
};

// One line of the trace as the writer ends it.
inline std::string Line(const std::string& text) { return text + "\r\n"; }

}  // namespace inkpopup::testing
