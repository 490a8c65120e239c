// What the module's trace shows of a popup's banner, for the programs that wait for it
// (the demo's picture, the benchmark's clock, the memory probe).
#pragma once

#include <string>

namespace inkpopup::host {

// Whether the trace written so far shows the banner on display: the title check read a
// banner title from the page now shown and kept the page; for the online banner, after the
// online address was asked for and a document completed (the page shown before it has the
// same title); offline, after a resource page was written. An online page turned away
// leads to a resource page, whose check then counts.
bool BannerOnDisplay(const std::string& trace, bool online);
// Whether the trace shows the cache worker (which saves an online banner for the printer)
// has started, and whether it has ended.
bool CacheWorkerStarted(const std::string& trace);
bool CacheWorkerEnded(const std::string& trace);

}  // namespace inkpopup::host
