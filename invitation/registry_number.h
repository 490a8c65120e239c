// Reading a registry value into a 4-byte number the way the status monitor's flags are
// read: any value type, a shorter value fills the low bytes, a longer one fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/registry/registry.h"

namespace inkpopup::invitation {

inline std::optional<uint32_t> QueryNumber(const platform::registry::Key& key, std::u16string_view valueName) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    platform::registry::DWORD size = sizeof bytes;
    if (key.QueryValue(valueName, nullptr, bytes, &size) != platform::registry::ERROR_SUCCESS) return std::nullopt;
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace inkpopup::invitation
