// The resource modules whose pages and images the browser may show under res:. A res
// address is served only when its module part is the file path of a module on this list;
// nothing else on the disk is ever reachable through it.
#pragma once

#include "platform/wintypes/wintypes.h"

namespace inkpopup::browser {

// The call context adds its two product modules while they are loaded and removes them
// before freeing them. Adding installs the res lookup on first use.
void AllowResourceModule(win::HINSTANCE module);
void RevokeResourceModule(win::HINSTANCE module);

}  // namespace inkpopup::browser
