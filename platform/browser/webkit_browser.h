// The WebKitGTK (API 4.1) backend of the browser control.
//
// Every control of the process shares one ephemeral web context (nothing is written to
// the user's data folders) with the web process sandbox on, the res scheme registered
// (served only through the resource lookup of browser_control.h) and hardware
// acceleration off (it costs about 70 MB and 40 ms per popup and looks the same).
// Allowed addresses: res, file, http, https and about:blank; navigations to other
// schemes are refused.
#pragma once

#include <memory>

#include "platform/browser/browser_control.h"

namespace inkpopup::platform::browser {

// Opens the display for GTK on the calling thread, once per process (gtk_init_check; the
// process never exits for want of a display). false when no display can be opened.
bool InitGtk();

// A new web view control; null when GTK cannot be initialised. Call on the UI thread.
// The spare of WarmUpWebKitBrowser, when there is one for this thread, is that control.
std::unique_ptr<BrowserControl> CreateWebKitBrowser();

// Starts a spare control's web process early, while the caller builds the window that will
// show it: the spare loads about:blank at once and holds back every event of that load
// until its first navigation, which, when it is to about:blank, adopts the load under way
// instead of starting another. Its listener sees what a new control's first navigation
// gives, in the same order, only sooner. At most one spare; call on the UI thread.
void WarmUpWebKitBrowser();
// Ends the spare when nobody took it (a call that showed no browser).
void DropSpareWebKitBrowser();

// Makes CreateBrowserControl create WebKit controls.
void InstallWebKitFactory();

}  // namespace inkpopup::platform::browser
