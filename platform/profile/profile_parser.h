// The parsed form of a profile file, shared by the readers and their tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::profile {

struct ProfileEntry {
    std::u16string key;
    std::u16string value;  // trimmed, quotes removed
};

struct ProfileSection {
    std::u16string name;
    std::vector<ProfileEntry> entries;
};

// The sections of a decoded file, those of one name merged into the first, in file order.
std::vector<ProfileSection> ParseProfileText(std::u16string_view content);
// The same for a file (any encoding, see profile.h); no sections when it cannot be read.
std::vector<ProfileSection> ParseProfileFile(const std::filesystem::path& file);

}  // namespace inkpopup::platform::profile
