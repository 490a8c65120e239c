// The yardstick of the popup's banner: a bare GTK 3 + WebKitGTK 4.1 program with one
// window and one web view (hardware acceleration never) that loads one address.
//
//   inkpopup-bench-bare ADDRESS
//
// When the page has finished loading it prints
//   banner_ms=<milliseconds from the start of main>
//   private_kb=<private memory of its process tree>  processes=<n>  unreadable=<n>
// and exits (1 when the load failed).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "process_tree_memory.h"

namespace {

double started = 0;
int status = 1;

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const double shown = inkpopup::bench::NowMs() - started;
    const inkpopup::bench::TreeMemory memory = inkpopup::bench::ProcessTreeMemory(getpid());
    std::printf("banner_ms=%.1f\nprivate_kb=%llu processes=%d unreadable=%d\n", shown,
                static_cast<unsigned long long>(memory.privateKb), memory.processes, memory.unreadable);
    std::fflush(stdout);
    if (status != 2) status = 0;
    gtk_main_quit();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::fprintf(stderr, "inkpopup-bench-bare: %s: %s\n", uri, error ? error->message : "load failed");
    status = 2;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    started = inkpopup::bench::NowMs();
    if (argc != 2) {
        std::fprintf(stderr, "usage: inkpopup-bench-bare ADDRESS\n");
        return 64;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 651, 448);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return status == 0 ? 0 : 1;
}
