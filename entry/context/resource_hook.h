// Connects the window system's resource lookup to the resource modules, so that dialog
// templates, bitmaps and icons the window system loads come from the loaded data modules.
#pragma once

namespace inkpopup::entry {

void InstallResourceLookup();

}  // namespace inkpopup::entry
