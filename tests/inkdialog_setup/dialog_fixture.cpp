/*
 * Shares the moving parts of the dialog tests: a request that owns its texts, a dialog that
 * inspects itself and then ends, and the printer, registry and call context around them. A test
 * usually opens a context with Begin or BeginWithModule, fills a Request and hands it with an
 * ObservedDialog to Run. Control comes back inside the modal loop through kLook, where the test's
 * callback runs. inContext_ and traceOn_ record what TearDown has to undo. SetUp must have filled
 * printer_ first, since the logo folder, the default context and the mobile address key are named
 * from it.
 */
#include "tests/inkdialog_setup/dialog_fixture.h"

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "printer/sf.h"
#include "tests/platform_resources/pe_builder.h"
#include "tests/platform_resources/sample_modules.h"
#include "tests/platform_ui/ui_test_support.h"

namespace inkpopup::testing {

namespace fs = std::filesystem;
using entry::TheApp;
using namespace inkpopup::win;

// ---- Request ---------------------------------------------------------------------------

Request& Request::Add(std::u16string name, uint8_t colour, uint8_t m3, uint8_t condition, uint32_t extra,
                      uint32_t viewParam) {
    CartridgeInfo c{};
    c.m1 = 10;
    c.m2 = 20;
    c.m3 = m3;
    c.nNotyfyColor = colour;
    c.byCondition = condition;
    c.dwExtra = extra;
    c.dwViewParam = viewParam;
    // Same index in names_ and records_ means the same cartridge, so both grow together. pszName
    // stays null here: a later Add may reallocate names_ and move the characters of a short
    // string.
    names_.push_back(std::move(name));
    records_.push_back(c);
    return *this;
}

Request& Request::AddSixNormal() {
    return Add(u"Black|BK", 1, 70, 0)
        .Add(u"Cyan|C", 2, 60, 0)
        .Add(u"Magenta|M", 3, 50, 0)
        .Add(u"Yellow|Y", 4, 80, 0)
        .Add(u"Light Cyan|LC", 5, 90, 0)
        .Add(u"Light Magenta|LM", 6, 40, 0);
}

// The changes below use fixed indexes, so the gauge row must start from an empty request: only
// then is record 1 cyan (low, 15) and record 2 magenta (empty, 0).
Request& Request::AddPictureCartridges(bool single) {
    if (single) return Add(u"Black|BK", 1, 15, 1);
    AddSixNormal();
    Record(1).byCondition = 1;
    Record(1).m3 = 15;
    Record(2).byCondition = 2;
    Record(2).m3 = 0;
    return *this;
}

// Rebuilds the record on each call, pointing it into this object's own strings and vectors. The
// result is good only while the Request lives and nothing more is added to it.
const PopupRequest* Request::Get() {
    for (size_t i = 0; i < records_.size(); ++i) records_[i].pszName = names_[i].c_str();
    request_.ViewType = nullMode_ ? nullptr : mode_.c_str();
    request_.nViewMode = viewMode_;
    request_.nColorMax = static_cast<int32_t>(records_.size());
    request_.pCartridges = records_.empty() ? nullptr : records_.data();
    return &request_;
}

// ---- ObservedDialog ----------------------------------------------------------------------

std::u16string ObservedDialog::ItemText(int id) const { return GetWindowTextString(GetDlgItem(GetSafeHwnd(), id)); }

bool ObservedDialog::ItemEnabled(int id) const {
    HWND item = GetDlgItem(GetSafeHwnd(), id);
    // A missing item also reads as disabled, so false alone does not prove that the item exists.
    return item && IsWindowEnabled(item);
}

BOOL ObservedDialog::OnInitDialog() {
    // First in the queue, ahead of whatever initialisation posts.
    PostMessageW(GetSafeHwnd(), kLook, 0, 0);
    // initResult keeps its initial -99 if initialisation never ran, which sets that case apart
    // from a returned 0.
    initResult = CHTMLBrowseDialogDlg::OnInitDialog();
    return initResult;
}

bool ObservedDialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    // Only noted here; the message still goes on to the base class below.
    if (msg == WM_SETICON) iconsSet.emplace_back(wp, reinterpret_cast<HICON>(lp));
    if (msg != kLook) return CHTMLBrowseDialogDlg::OnMessage(msg, wp, lp, result);
    HWND dialog = GetSafeHwnd();
    MSG pending;
    // Takes out posted messages from 0x0400 to 0x80FF without dispatching them. kLook is 0x8300,
    // above that range, so it is not picked up here.
    while (PeekMessageW(&pending, dialog, WM_USER, WM_APP + 0xFF, PM_REMOVE))
        if (pending.message != kLook) ownMessagesPosted.push_back(pending.message);
    // Read before the callback, which may itself show the window, as the picture tests do.
    visibleWhenLooked = IsWindowVisible(dialog) != 0;
    if (look_) look_(*this);
    looked = true;
    // Makes DoModal return 4242, which cannot be mistaken for the -1 or -10 of a dialog that ended
    // during initialisation.
    EndDialog(kLooked);
    result = 0;
    return true;
}

// ---- InkDialogTest -----------------------------------------------------------------------

void InkDialogTest::SetUp() {
    entry::CDialogFramework::Reset();
    TheApp();  // registers the gauge class the sample template places
    // Offline unless a test says otherwise: the machine's own network never decides.
    ASSERT_TRUE(platform::SetMachineSetting("online", "0"));
    printer_ = simulator::InstallSamplePrinter();
    // The maker's logo where the product data folder of the printer is.
    const fs::path folder = platform::CommonAppDataFolder() / "VORNAK" / text::ToUtf8(printer_.driverName) / "UT";
    fs::create_directories(folder);
    fs::copy_file(SampleResourceFolder() / "images" / "Corporate_Logo.png", folder / "Corporate_Logo.png",
                  fs::copy_options::overwrite_existing);
}

void InkDialogTest::TearDown() {
    if (inContext_) TheApp().EndPopupContext();
    inContext_ = false;
    entry::CDialogFramework::Reset();
    printer::rightToLeftLayout = false;  // process-wide, set by a right-to-left caption
    if (traceOn_) {
        // The next test's trace must not point into this sandbox.
        namespace reg = platform::registry;
        reg::Key key;
        if (reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key) ==
            reg::ERROR_SUCCESS)
            key.DeleteValue(u"log");
        // Comes after the value is deleted, the same order as in TraceOn: registry first, then the
        // reset.
        ResetDbgLog();
    }
}

void InkDialogTest::Begin(const char* stringModule, const char* stringFile, const std::u16string& printer) {
    // Ends the context of an earlier call, so a test can call this repeatedly in a loop with other
    // modules or printers.
    if (inContext_) TheApp().EndPopupContext();
    const std::u16string strings = text::FromUtf8(SampleModule(stringModule).string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    // No string file is passed on as an empty string, not as a null pointer.
    const std::u16string file = stringFile ? text::FromUtf8((SampleResourceFolder() / stringFile).string()) : u"";
    ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), printer.c_str(), file.c_str()), 1);
    inContext_ = true;
}

void InkDialogTest::BeginWithModule(const fs::path& stringModule, const char* stringFile) {
    if (inContext_) TheApp().EndPopupContext();
    const std::u16string strings = text::FromUtf8(stringModule.string());
    const std::u16string bitmaps = text::FromUtf8(SampleModule(kBitmapModule).string());
    const std::u16string file = stringFile ? text::FromUtf8((SampleResourceFolder() / stringFile).string()) : u"";
    ASSERT_EQ(TheApp().BeginPopupContext(strings.c_str(), bitmaps.c_str(), printer_.printerName.c_str(), file.c_str()),
              1);
    inContext_ = true;
}

// With pairs 0 the template holds only the browser placeholder. The file name carries both
// parameters, for example slots1-nocode.dll, so different shapes written by one test do not share
// a name.
fs::path InkDialogTest::WriteSlotTemplate(int pairs, bool slot0CodeLabel) {
    using win::testing::DialogLayout;
    using win::testing::Static;
    DialogLayout layout;
    layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    layout.cx = 300;
    layout.cy = 120;
    layout.title = u"Slots";
    layout.items.push_back(Static(inkdialog::IDC_BROWSER, u"", 4, 4, 120, 80));
    for (int i = 0; i < pairs; ++i) {
        // Labels are 22 wide at a pitch of 24: slot 0 starts at 130 and slot 6 at 274, ending at
        // 296. A slot 7 would reach 320, past the dialog's width of 300.
        const auto x = static_cast<int16_t>(130 + 24 * i);
        layout.items.push_back(Static(static_cast<DWORD>(inkdialog::IDC_FIRST_NAME + i), u"", x, 4, 22, 9));
        // Only slot 0 can go without its code label; later slots get both labels whatever the flag
        // says.
        if (i > 0 || slot0CodeLabel)
            layout.items.push_back(Static(static_cast<DWORD>(inkdialog::IDC_FIRST_SUBNAME + i), u"", x, 16, 22, 9));
    }
    const std::vector<uint8_t> bytes = win::testing::TemplateWriter::Extended(layout);
    const BuiltPe pe = BuildPe({PeResource{uint16_t{RT_DIALOG}, uint16_t{inkdialog::kInkReminderTemplate}, 0, bytes}});
    const std::string name = "slots" + std::to_string(pairs) + (slot0CodeLabel ? "" : "-nocode") + ".dll";
    return sandbox_.WriteFile(name, std::string(pe.bytes.begin(), pe.bytes.end()));
}

INT_PTR InkDialogTest::Run(ObservedDialog& dialog, Request& request, int32_t readInkCodes) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The dialog therefore runs even if the set-up was refused.
    EXPECT_EQ(dialog.SetupView(request.Get(), readInkCodes, 0), 1);
    return dialog.DoModal();
}

void InkDialogTest::TraceOn() {
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    key.WriteDword(u"log", 1);
    ResetDbgLog();
    // Set before the check below, so that TearDown removes the registry value even when that check
    // fails and leaves this function.
    traceOn_ = true;
    ASSERT_TRUE(DbgLog().IsOn());
    // The monitor's installation makes the trace's folder; the writer only appends.
    fs::create_directories(fs::path(text::ToUtf8(DbgLog().Path())).parent_path());
}

// Returns the whole trace so far. To look at one run among several, note the size beforehand and
// cut there, as SlotCountTable does.
std::string InkDialogTest::Trace() const { return ReadFile(text::ToUtf8(DbgLog().Path())); }

void InkDialogTest::RegisterMobileAddress() {
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::HKEY_LOCAL_MACHINE, u"software\\VORNAK\\" + printer_.driverName + u" IO_URL",
                               reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    key.WriteString(u"INK_MailURL", u"http://127.0.0.1:18080/mobile");
}

}  // namespace inkpopup::testing
