// Where the page cache lives: the common application data folder (or the temporary
// folder), "VORNAK", "QVM3", then one folder per printer driver.
#pragma once

#include <string>

namespace inkpopup {

// The base folder of the cache tree: the common application data folder (created when
// missing) when it is usable, else the temporary folder; empty when neither is.
std::u16string CacheBaseFolder();

// base/VORNAK/QVM3/name (base/VORNAK/QVM3 for an empty name); nothing is checked or
// created. Empty when there is no base folder.
std::u16string NavigateHistoryPath(const std::u16string& name);

// True when a name can only address a folder directly inside the cache root: no
// separator of either kind, no zero character and not "." or "..".
bool IsPlainFolderName(const std::u16string& name);

// Joins a folder and a name with one '/' between them.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

}  // namespace inkpopup
