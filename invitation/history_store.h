// Reading and writing a printer's INVITE_CTRL value below the invitation data key
// (HKEY_CURRENT_USER). The key is never created: writes go only into an existing key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "invitation/invite_ctrl.h"
#include "platform/registry/registry.h"

namespace inkpopup::invitation {

// "NUL" for a null string in trace lines.
inline const char16_t* OrNul(const char16_t* s) { return s ? s : u"NUL"; }

// The block of a value through a key opened for reading. A value of another size than
// 20 bytes is damaged: it is deleted (the trace line names `operation`) and reads as
// missing, as does a missing or empty value.
std::optional<INVITE_CTRL> ReadHistoryBlock(const platform::registry::Key& key, const std::u16string& valueName,
                                            std::u16string_view operation);
// The same, opening the key for reading first (missing key: no block).
std::optional<INVITE_CTRL> OpenAndReadHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName,
                                                   std::u16string_view operation);
// Stores a block (REG_BINARY, 20 bytes) into the existing key; `openResult` receives the
// result of opening the key with full access.
bool WriteHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName, const INVITE_CTRL& block,
                       platform::registry::LSTATUS* openResult = nullptr);
// A new block of flag 0 with the current local time, with its trace lines.
void CreateHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName);

}  // namespace inkpopup::invitation
