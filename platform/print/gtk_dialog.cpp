// GTK's print dialog over CUPS (GtkPrintUnixDialog) and the print job behind a printer
// context (GtkPrintJob: its cairo surface is the page, gtk_print_job_send delivers it).
//
// Every GTK call runs on the thread that serves GLib's default main context (the UI
// thread of the GTK presenter): work is handed there as an idle source, and the caller
// waits in a message loop of its own (which is also how the UI thread itself waits, its
// message wait serving GLib) until the work reports back with a thread message.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/print/internal.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/ui_gtk/gtk_presenter.h"

namespace inkpopup::platform::print::detail {

namespace {

// Something the GTK thread finishes and the caller waits for.
class Completion {
public:
    Completion() : waiter_(win::GetCurrentThreadId()) {}
    // The waiter may return (and this object end) as soon as the flag is set.
    void Done() {
        const win::DWORD waiter = waiter_;
        done_.store(true);
        win::PostThreadMessageW(waiter, win::WM_NULL, 0, 0);
    }
    // The caller's wait: a message loop (sent and posted messages keep being served, and on
    // the UI thread GLib too) that ends when Done has run. A WM_QUIT seen meanwhile is
    // posted again afterwards.
    void Wait() {
        bool quit = false;
        win::WPARAM exitCode = 0;
        while (!done_.load()) {
            win::MSG msg;
            const win::BOOL got = win::GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1) continue;
            if (got == 0) {
                quit = true;
                exitCode = msg.wParam;
                continue;
            }
            win::TranslateMessage(&msg);
            win::DispatchMessageW(&msg);
        }
        if (quit) win::PostQuitMessage(static_cast<int>(exitCode));
    }

private:
    win::DWORD waiter_;
    std::atomic<bool> done_{false};
};

// Runs `work` on the GTK thread; `work` calls Done on the completion when it has finished
// (now or from a later GTK callback).
void OnGtkThread(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

class GtkJob final : public Job {
public:
    GtkJob(GtkPrintJob* job, cairo_surface_t* surface, std::u16string printer)
        : job_(job), surface_(surface), printer_(std::move(printer)) {}
    ~GtkJob() override {
        if (job_) Release(false);
    }
    cairo_surface_t* Surface() const override { return surface_; }
    std::u16string PrinterName() const override { return printer_; }
    bool Finish(bool ended) override { return Release(ended); }

private:
    // Sends the job (ended) or drops it, on the GTK thread; waits for the send to be over.
    bool Release(bool ended) {
        GtkPrintJob* job = job_;
        job_ = nullptr;
        surface_ = nullptr;  // owned by the job
        struct Send {
            Completion done;
            bool ok = true;
        };
        auto send = std::make_shared<Send>();
        OnGtkThread([job, ended, send] {
            if (!ended) {
                g_object_unref(job);
                send->done.Done();
                return;
            }
            auto* keep = new std::shared_ptr<Send>(send);
            gtk_print_job_send(
                job,
                [](GtkPrintJob* j, gpointer data, const GError* error) {
                    auto* s = static_cast<std::shared_ptr<Send>*>(data);
                    (*s)->ok = error == nullptr;
                    g_object_unref(j);
                    (*s)->done.Done();
                },
                keep, [](gpointer data) { delete static_cast<std::shared_ptr<Send>*>(data); });
        });
        send->done.Wait();
        return send->ok || !ended;
    }

    GtkPrintJob* job_;
    cairo_surface_t* surface_;
    std::u16string printer_;
};

// One run of the dialog: what goes in and what comes out.
struct DialogRun {
    HWND owner = nullptr;
    bool wantDc = false;
    std::string title;
    Completion done;
    Choice choice;
};

// The page of a chosen printer: its resolution, the paper less the margins (printable
// area in dots), the margins as offsets; the surface's origin moves to the printable
// area, where device (0, 0) is on a printer.
win::PageCaps CapsOf(GtkPrintSettings* settings, GtkPageSetup* setup, cairo_surface_t* surface) {
    win::PageCaps caps;
    int dpiX = gtk_print_settings_get_resolution_x(settings);
    int dpiY = gtk_print_settings_get_resolution_y(settings);
    if (dpiX < 72 || dpiX > 2400) dpiX = 300;
    if (dpiY < 72 || dpiY > 2400) dpiY = 300;
    GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup);
    const double widthPt = gtk_paper_size_get_width(paper, GTK_UNIT_POINTS);
    const double heightPt = gtk_paper_size_get_height(paper, GTK_UNIT_POINTS);
    const double left = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
    const double right = gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS);
    const double top = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
    const double bottom = gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS);
    caps.dpiX = dpiX;
    caps.dpiY = dpiY;
    caps.widthDots = std::max(1, static_cast<int>((widthPt - left - right) * dpiX / 72.0));
    caps.heightDots = std::max(1, static_cast<int>((heightPt - top - bottom) * dpiY / 72.0));
    caps.offsetXDots = static_cast<int>(left * dpiX / 72.0);
    caps.offsetYDots = static_cast<int>(top * dpiY / 72.0);
    cairo_surface_set_device_offset(surface, left, top);
    return caps;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* run = static_cast<DialogRun*>(data);
    Choice& c = run->choice;
    if (response != GTK_RESPONSE_OK) {
        c.result = Choice::Result::Cancel;
    } else {
        auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix);
        if (!printer) {
            c.result = Choice::Result::Failed;
            c.error = PDERR_PRINTERNOTFOUND;
        } else if (!run->wantDc) {
            c.result = Choice::Result::Print;
        } else {
            GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix);  // a new reference
            GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix);
            GtkPrintJob* job = gtk_print_job_new(run->title.c_str(), printer, settings, setup);
            GError* error = nullptr;
            cairo_surface_t* surface = gtk_print_job_get_surface(job, &error);
            if (!surface) {
                if (error) g_error_free(error);
                g_object_unref(job);
                c.result = Choice::Result::Failed;
                c.error = PDERR_CREATEICFAILURE;
            } else {
                c.result = Choice::Result::Print;
                c.caps = CapsOf(settings, setup, surface);
                c.job = std::make_unique<GtkJob>(job, surface, text::FromUtf8(gtk_printer_get_name(printer)));
            }
            g_object_unref(settings);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    run->done.Done();
}

void ShowDialog(DialogRun* run) {
    GtkWidget* parent = run->owner ? ui_gtk::GtkWindowOf(win::GetAncestor(run->owner, win::GA_ROOT)) : nullptr;
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent ? GTK_WINDOW(parent) : nullptr);
    if (!dialog) {
        run->choice.result = Choice::Result::Failed;
        run->choice.error = CDERR_INITIALIZATION;
        run->done.Done();
        return;
    }
    auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
    // The page is drawn by the caller into a PDF or PostScript surface of the job; copies
    // and collation are left to the printing system.
    gtk_print_unix_dialog_set_manual_capabilities(
        unix, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS));
    gtk_print_unix_dialog_set_embed_page_setup(unix, FALSE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), run);
    gtk_widget_show(dialog);
}

}  // namespace

bool GtkDisplayOpen() { return gdk_display_get_default() != nullptr; }

Choice RunGtkDialog(HWND owner, bool wantDc) {
    DialogRun run;
    run.owner = owner;
    run.wantDc = wantDc;
    run.title = owner ? text::ToUtf8(win::GetWindowTextString(owner)) : std::string();
    if (run.title.empty()) run.title = "inkpopup";
    OnGtkThread([&run] { ShowDialog(&run); });
    run.done.Wait();
    return std::move(run.choice);
}

}  // namespace inkpopup::platform::print::detail
