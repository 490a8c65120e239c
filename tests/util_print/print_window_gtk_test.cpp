// Window printing through GTK's print dialog on an X display (a private Xvfb under
// CTest): the real GtkPrintUnixDialog, driven the way a user would (cancel, or choose
// GTK's "Print to File" printer and print), from the dialog's own thread and from the
// print worker.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <string>

#include "entry/context/app.h"
#include "platform/core/root.h"
#include "platform/print/print.h"
#include "platform/ui_gtk/gtk_presenter.h"
#include "print_test_support.h"
#include "util/print_window.h"

namespace inkpopup {
namespace {

using namespace win;
using namespace inkpopup::testing;

// Plays the user of the print dialog: waits for it to appear, then cancels, or picks the
// file printer with an output file and presses Print once that printer is selected.
class DialogUser {
public:
    enum class Action { Cancel, PrintToFile };
    // The timer belongs to GLib's default loop, so ticks come only while something runs that loop:
    // the dialog itself or PumpUntil. GLib keeps the address of this object, which must therefore
    // stay where it is until the timer is gone.
    DialogUser(Action action, std::filesystem::path output) : action_(action), output_(std::move(output)) {
        source_ = g_timeout_add(50, &DialogUser::Tick, this);
    }
    // A dialog that never appeared leaves the timer running; without this the next tick would
    // reach a dead object.
    ~DialogUser() {
        if (source_) g_source_remove(source_);
    }
    bool SawDialog() const { return sawDialog_; }
    bool Answered() const { return answered_; }
    bool DialogHadAParent() const { return transient_; }

private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<DialogUser*>(data);
        if (self->Step()) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first; otherwise the
        // destructor would try to remove a source that no longer exists.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }
    static GtkPrintUnixDialog* FindDialog() {
        GtkPrintUnixDialog* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
            if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                found = GTK_PRINT_UNIX_DIALOG(l->data);
        // Frees the list alone; the windows in it still belong to GTK.
        g_list_free(all);
        return found;
    }
    // The printer of GTK's file backend ("Print to File"): the virtual one.
    static std::string FilePrinterName() {
        std::string name;
        // The final TRUE makes the call wait until the printers are enumerated, which is why the
        // callback may write to a local variable. Returning TRUE from the callback ends the search
        // at the first match; without a match the name stays empty.
        gtk_enumerate_printers(
            [](GtkPrinter* printer, gpointer data) -> gboolean {
                if (gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer)) {
                    *static_cast<std::string*>(data) = gtk_printer_get_name(printer);
                    return TRUE;
                }
                return FALSE;
            },
            &name, nullptr, TRUE);
        return name;
    }
    // false when done.
    bool Step() {
        GtkPrintUnixDialog* dialog = FindDialog();
        if (!dialog) return true;
        if (!sawDialog_) {
            sawDialog_ = true;
            transient_ = gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr;
        }
        if (action_ == Action::Cancel) {
            // gtk_dialog_response runs the response handlers before it returns, so the answer is
            // recorded first.
            answered_ = true;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return false;
        }
        // An empty name also means that the settings have not been handed over yet, so this block
        // succeeds once and later ticks pass it by.
        if (printerName_.empty()) {
            printerName_ = FilePrinterName();
            if (printerName_.empty()) return true;
            GtkPrintSettings* settings = gtk_print_settings_new();
            gtk_print_settings_set_printer(settings, printerName_.c_str());
            // The setting wants a URI, not a path, and g_filename_to_uri needs an absolute path;
            // the sandbox path given by the tests is converted here.
            gchar* uri = g_filename_to_uri(output_.c_str(), nullptr, nullptr);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            gtk_print_settings_set_resolution(settings, 192);
            g_free(uri);
            gtk_print_unix_dialog_set_settings(dialog, settings);
            // The dialog holds its own reference to the settings, so the one made here is given
            // up.
            g_object_unref(settings);
            // The selection may come later than the settings, because the dialog fills its printer
            // list from its loop; the next ticks check for it.
            return true;
        }
        GtkPrinter* selected = gtk_print_unix_dialog_get_selected_printer(dialog);
        // Pressing Print before the file printer is the selected one would send the job elsewhere
        // or nowhere, so the step repeats until the names agree.
        if (!selected || printerName_ != gtk_printer_get_name(selected)) return true;
        answered_ = true;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return false;
    }

    Action action_;
    std::filesystem::path output_;
    // 0 when no timer is pending.
    guint source_ = 0;
    bool sawDialog_ = false;
    bool answered_ = false;
    std::string printerName_;
    bool transient_ = false;
};

class GtkPrintTest : public SandboxTest {
protected:
    void SetUp() override {
        // GoogleTest calls TearDown after a skipped SetUp too, so TearDown also runs when no
        // presenter was installed and no context begun.
        if (!platform::ui_gtk::InstallGtkPresenter()) GTEST_SKIP() << "no X display could be opened";
        platform::SetMachineSetting("print_target", "gtk");
        // The print worker needs a non-empty friendly name; with an empty one it prints nothing.
        entry::TheApp().BeginPopupContext(nullptr, nullptr, u"Vornak PX-100", nullptr);
    }
    void TearDown() override {
        entry::TheApp().EndPopupContext();
        platform::ui_gtk::UninstallGtkPresenter();
    }
    // The UI thread's message loop (which serves GLib through the presenter) until `done`.
    static bool PumpUntil(const std::function<bool()>& done) {
        // GetMessageW blocks while the queue is empty. The timer puts a message there about every
        // 20 ms, so `done` and the time limit are looked at even when nothing else happens.
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool ok = true;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                ok = false;
                break;
            }
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The timer has no window, so it is known only by the id SetTimer returned.
        KillTimer(nullptr, timer);
        return ok;
    }
    // The ASSERT macros leave this helper, not the calling test, so the call belongs at the end of
    // a test.
    void ExpectOnePagePdfOfTheWindow(const std::filesystem::path& file, const PrintTestWindow& window) {
        ASSERT_TRUE(std::filesystem::exists(file));
        PdfFile pdf(file);
        ASSERT_TRUE(pdf.Valid());
        ASSERT_EQ(pdf.Pages().size(), 1u);
        const auto images = pdf.Images();
        ASSERT_EQ(images.size(), 1u);
        const SIZE outer = window.OuterSize();
        // The printed part lacks two pixels at each side and, in height, the 23-pixel caption and
        // four more, as in the layout with a printer name line.
        EXPECT_EQ(images[0].width, outer.cx - 4);
        EXPECT_EQ(images[0].height, outer.cy - 23 - 4);
        // Twenty pixels in from the corner is clear of the frame and well inside the bottom right
        // block, so a picture that is flipped or cut short shows another colour here.
        EXPECT_EQ(images[0].At(images[0].width - 20, images[0].height - 20), Rgb(kBottomRight));
    }
};

TEST_F(GtkPrintTest, CancelledDialogPrintsNothing) {
    PrintTestWindow window(200, 120);
    const std::filesystem::path output = sandbox_.Path("cancelled.pdf");
    // The user has to exist before printing starts: PrintWindowImage returns only after the dialog
    // is answered, and the timer fires inside the dialog's own loop.
    DialogUser user(DialogUser::Action::Cancel, output);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    // The result is 0 after a cancel and after a finished print alike, so the file decides what
    // happened.
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
    EXPECT_TRUE(user.SawDialog());
    EXPECT_TRUE(user.Answered());
    EXPECT_TRUE(user.DialogHadAParent());  // owned by the window (its GtkWindow)
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(GtkPrintTest, PrintToFileFromTheDialogThread) {
    PrintTestWindow window(200, 120);
    const std::filesystem::path output = sandbox_.Path("gtk.pdf");
    DialogUser user(DialogUser::Action::PrintToFile, output);
    CPrintWindowMyself printing(u"Vornak PX-100", 0, 0);
    EXPECT_EQ(printing.PrintWindowImage(window.hwnd()), 0);
    ASSERT_TRUE(user.Answered());
    ExpectOnePagePdfOfTheWindow(output, window);
}

TEST_F(GtkPrintTest, PrintToFileFromThePrintWorker) {
    PrintTestWindow window(200, 120);
    const std::filesystem::path output = sandbox_.Path("worker.pdf");
    DialogUser user(DialogUser::Action::PrintToFile, output);
    CPrintWindowWorker worker;
    worker.OnPrintWindow(window.hwnd(), 30);
    // OnPrintWindow returns while the job is still going on; the window and the user must outlive
    // it.
    EXPECT_TRUE(worker.IsRunning());
    // The dialog thread keeps its loop going; the worker's dialog and job run in it.
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }));
    ASSERT_TRUE(user.Answered());
    ExpectOnePagePdfOfTheWindow(output, window);
}

TEST_F(GtkPrintTest, CancelledDialogOfThePrintWorker) {
    PrintTestWindow window(200, 120);
    // Cancelling does not read the output path, so an empty one will do.
    DialogUser user(DialogUser::Action::Cancel, {});
    CPrintWindowWorker worker;
    worker.OnPrintWindow(window.hwnd(), 11);
    ASSERT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }));
    EXPECT_TRUE(user.Answered());
}

}  // namespace
}  // namespace inkpopup
