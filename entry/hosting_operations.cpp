// Hosting of the browser control: the GTK presenter when a display can be opened.
#include <cstdlib>

#include "entry/dbglog.h"
#include "entry/operations.h"
#include "platform/browser/webkit_browser.h"
#include "platform/ui_gtk/gtk_presenter.h"

namespace inkpopup::entry {

void PrepareControlHosting() {
    // INKPOPUP_HEADLESS keeps a process off the screen even where a display exists (the
    // host's PNG output, tests that must not open windows).
    const char* headless = std::getenv("INKPOPUP_HEADLESS");
    if (headless && *headless && *headless != '0') return;
    const bool onScreen = platform::ui_gtk::InstallGtkPresenter();
    DbgLog().Write(u"PrepareControlHosting : bOnScreen = %ld.\n", onScreen ? 1 : 0);
    // The browser's web process starts now, while the dialog that shows it is built.
    if (onScreen) platform::browser::WarmUpWebKitBrowser();
}

void EndControlHosting() { platform::browser::DropSpareWebKitBrowser(); }

}  // namespace inkpopup::entry
