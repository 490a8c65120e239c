// Modal runs from the sample string module, headless.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/context/product_dialog.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

using entry::CDialogFramework;
using entry::CProductDialog;
using entry::TheApp;
using namespace inkpopup::win;

// Taken from the range Windows leaves to applications, so no system message can end the dialog by
// mistake.
constexpr UINT kFinish = WM_APP + 1;

// What the dialog saw while it ran.
struct Observed {
    // Taken on entry to OnInitDialog, while the string module still stands in as the instance; the
    // next field is taken once the base class has run, when the module's own is back.
    HINSTANCE instanceBeforeInit = nullptr;
    HINSTANCE instanceAfterInit = nullptr;
    std::vector<int> missing;
    // Counts up from zero and stops at the first n for which 17570 + n or 17580 + n is absent, so
    // a gap hides later slots. Ids 17570 to 17575 with 17580 to 17585 give 6.
    int slots = 0;
    int gauges = 0;
    std::u16string buyInkText;
    std::u16string gaugeClass;
};

// Records what a template produced and then closes itself, so that DoModal returns without a user.
// The initialisation fills the record and posts kFinish, and the message handler ends the dialog
// with a value the test recognises.
class InkTemplateDialog : public CProductDialog {
public:
    InkTemplateDialog(uint16_t id, Observed& seen) : CProductDialog(id), seen_(seen) {}

protected:
    BOOL OnInitDialog() override {
        // Must be read before the base call below, which is where the instance changes back.
        seen_.instanceBeforeInit = CDialogFramework::InstanceHandle();
        BOOL result = CProductDialog::OnInitDialog();
        seen_.instanceAfterInit = CDialogFramework::InstanceHandle();
        HWND dialog = GetSafeHwnd();
        // Controls that every template used here has to contain. Numbered slots and gauges vary
        // between templates, so they are counted instead of listed.
        for (int id : {17550, 17552, 17553, 17554, 17556, 17557, 17558, 17559, 17591, 17592, 17593, 17594, 17595, 17596}) {
            if (!GetDlgItem(dialog, id)) seen_.missing.push_back(id);
        }
        while (GetDlgItem(dialog, 17570 + seen_.slots) && GetDlgItem(dialog, 17580 + seen_.slots)) ++seen_.slots;
        while (GetDlgItem(dialog, 17560 + seen_.gauges)) ++seen_.gauges;
        char16_t buffer[64] = {};
        GetDlgItemTextW(dialog, 17552, buffer, 64);
        seen_.buyInkText = buffer;
        // A template without a first gauge leaves the class name empty, and the comparison in the
        // test then fails without a lookup on a null window.
        if (HWND gauge = GetDlgItem(dialog, 17560)) {
            GetClassNameW(gauge, buffer, 64);
            seen_.gaugeClass = buffer;
        }
        // End from inside the modal loop, not from the initialisation.
        PostMessageW(dialog, kFinish, 0, 0);
        return result;
    }
    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        // False leaves the message to the normal handling, so only kFinish is consumed here.
        if (msg != kFinish) return false;
        // DoModal returns this value; 42 cannot be confused with the -1 of a dialog that never
        // opened.
        EndDialog(42);
        result = 0;
        return true;
    }

private:
    // Held by reference: the record has to outlive the dialog, which is why the tests declare it
    // first.
    Observed& seen_;
};

class ContextDialogTest : public SandboxTest {
protected:
    void SetUp() override {
        CDialogFramework::Reset();
        // The application object registers the gauge class the template places.
        TheApp();
    }
    void TearDown() override {
        // The application object is shared by the process, so a context left open by a test is
        // ended here, before the framework is reset. Tests that ended theirs already make this a
        // second, harmless call.
        TheApp().EndPopupContext();
        CDialogFramework::Reset();
    }
    void Begin(const char* stringModule) {
        const std::u16string strings = text::FromUtf8(SampleModule(stringModule).string());
        const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
        // No string file is passed, so whatever text the dialog shows comes from the modules.
        ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), u"Printer", nullptr), 1);
    }
};

TEST_F(ContextDialogTest, RunsTemplate17500ModallyWithTheInstanceSwap) {
    Begin(kStringModule);
    HINSTANCE strings = TheApp().StringModule();
    Observed seen;
    InkTemplateDialog dialog(17500, seen);
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(seen.instanceBeforeInit, strings);
    EXPECT_EQ(seen.instanceAfterInit, CDialogFramework::ModuleInstance());
    EXPECT_TRUE(seen.missing.empty()) << "first missing control " << (seen.missing.empty() ? 0 : seen.missing[0]);
    EXPECT_EQ(seen.slots, 6);
    EXPECT_EQ(seen.gauges, 6);
    EXPECT_EQ(seen.buyInkText, u"Buy Vornak Ink");
    EXPECT_TRUE(text::EqualsNoCase(seen.gaugeClass, u"VKInkMeterLIB"));
    // The instance must be the module's own after the modal run as well, not just after
    // initialisation.
    EXPECT_EQ(CDialogFramework::InstanceHandle(), CDialogFramework::ModuleInstance());

    TheApp().EndPopupContext();
    // The string module stays loaded while the dialog runs and goes only when the context ends, so
    // the dialog has to be finished first.
    EXPECT_FALSE(platform::resources::IsDataModule(strings));
    EXPECT_EQ(CDialogFramework::ResourceHandle(), CDialogFramework::ModuleInstance());
}

TEST_F(ContextDialogTest, SingleCartridgeTemplate) {
    Begin(kSingleCartridgeStringModule);
    Observed seen;
    InkTemplateDialog dialog(17500, seen);
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_TRUE(seen.missing.empty());
    EXPECT_EQ(seen.slots, 1);
    EXPECT_EQ(seen.gauges, 1);  // the first gauge only, hidden by the single views
}

TEST_F(ContextDialogTest, MissingTemplateOrModuleFailsWithMinusOne) {
    Observed seen;
    {
        InkTemplateDialog noContext(17500, seen);
        // TearDown ends the context after each test, so no string module is left over here
        // whichever test ran before.
        EXPECT_EQ(noContext.DoModal(), -1);  // no string module loaded
    }
    // Both names empty: the module itself is the resource module, and it has no templates.
    ASSERT_EQ(TheApp().BeginPopupContext(nullptr, nullptr, u"Printer", nullptr), 1);
    {
        InkTemplateDialog fromModule(17500, seen);
        EXPECT_EQ(fromModule.DoModal(), -1);
    }
    TheApp().EndPopupContext();
    Begin(kStringModule);
    // Here the string module is loaded and only the template id is unknown, which separates this
    // failure from the two above.
    InkTemplateDialog unknown(17999, seen);
    EXPECT_EQ(unknown.DoModal(), -1);
    // The swap is undone even though no dialog reached its initialisation.
    EXPECT_EQ(CDialogFramework::InstanceHandle(), CDialogFramework::ModuleInstance());
}

}  // namespace
}  // namespace inkpopup::testing
