// The yardstick of the popup's banner: a bare GTK 3 + WebKitGTK 4.1 program with one
// window and one web view (hardware acceleration never) that loads one address.
//
//   inkpopup-bench-bare [--sandbox] [--read-title] ADDRESS
//
// With --sandbox its web process runs in WebKit's sandbox, as the popup's does. With
// --read-title it reads the page's title with a script once the page is loaded, as the
// popup does to check its banner (the JavaScript engine then runs in both the program
// and its web process), and measures the memory after that.
//
// When the page has finished loading it prints
//   banner_ms=<milliseconds from the start of main>
//   private_kb=<private memory of its process tree>  dirty_kb=<the written part of it>
//   processes=<n>  unreadable=<n>
//   tree=<name:private_kb/dirty_kb of each process, the program first>
// (with INKPOPUP_BENCH_SMAPS=<folder> every process's smaps is copied there too)
// and exits (1 when the load failed).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "process_tree_memory.h"

namespace {

double started = 0;
double shown = 0;
int status = 1;
bool readTitle = false;

void Report() {
    const inkpopup::bench::TreeMemory memory = inkpopup::bench::ProcessTreeMemory(getpid());
    inkpopup::bench::KeepSmaps(memory);
    std::printf("banner_ms=%.1f\nprivate_kb=%llu dirty_kb=%llu processes=%d unreadable=%d\ntree=%s\n", shown,
                static_cast<unsigned long long>(memory.privateKb), static_cast<unsigned long long>(memory.dirtyKb),
                memory.processes, memory.unreadable, inkpopup::bench::Breakdown(memory).c_str());
    std::fflush(stdout);
    if (status != 2) status = 0;
    gtk_main_quit();
}

void OnTitleRead(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* title = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (title) g_object_unref(title);
    if (error) {
        std::fprintf(stderr, "inkpopup-bench-bare: the title: %s\n", error->message);
        g_error_free(error);
        status = 2;
    }
    Report();
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    shown = inkpopup::bench::NowMs() - started;
    if (!readTitle) {
        Report();
        return;
    }
    // The page's title, read by a script in a world of its own (as the popup checks its
    // banner): the memory is measured once the answer is in.
    webkit_web_view_evaluate_javascript(view, "document.title", -1, "bench", nullptr, nullptr, OnTitleRead, nullptr);
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::fprintf(stderr, "inkpopup-bench-bare: %s: %s\n", uri, error ? error->message : "load failed");
    status = 2;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    started = inkpopup::bench::NowMs();
    bool sandbox = false;
    int at = 1;
    for (; at < argc - 1; ++at) {
        if (std::strcmp(argv[at], "--sandbox") == 0) sandbox = true;
        else if (std::strcmp(argv[at], "--read-title") == 0) readTitle = true;
        else break;
    }
    if (at != argc - 1) {
        std::fprintf(stderr, "usage: inkpopup-bench-bare [--sandbox] [--read-title] ADDRESS\n");
        return 64;
    }
    const char* address = argv[at];
    gtk_init(&argc, &argv);
    if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 651, 448);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    gtk_widget_show_all(window);
    gtk_main();
    return status == 0 ? 0 : 1;
}
