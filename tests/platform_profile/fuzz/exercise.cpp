/*
 * Decodes the bytes to UTF-16, parses the result and walks every section and entry, stopping at
 * the first name, key or value that a line-based parse could not have produced.
 */
#include "tests/platform_profile/fuzz/exercise.h"

#include <string>

#include "platform/profile/profile_parser.h"
#include "platform/profile/text_file.h"

namespace inkpopup::testing {

namespace profile = platform::profile;

bool ExerciseProfileReader(std::span<const uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::u16string text = profile::DecodeText(raw);
    for (const profile::ProfileSection& s : profile::ParseProfileText(text)) {
        if (s.name.find_first_of(u"\r\n") != std::u16string::npos) return false;
        for (const profile::ProfileEntry& e : s.entries) {
            // The empty check comes first because front() and back() need at least one character.
            if (e.key.empty() || e.key.front() == u' ' || e.key.back() == u' ') return false;
            if ((e.key + e.value).find_first_of(u"\r\n") != std::u16string::npos) return false;
        }
    }
    return true;
}

}  // namespace inkpopup::testing
