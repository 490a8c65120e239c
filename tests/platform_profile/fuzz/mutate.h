// Damaged copies of a sample text for the readers' robustness tests: bytes overwritten,
// inserted and removed, lines cut short, in a repeatable order.
#pragma once

#include <random>
#include <string>

namespace inkpopup::testing {

inline std::string Damage(const std::string& original, std::mt19937& random) {
    std::string copy = original;
    int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits && !copy.empty(); ++i) {
        size_t at = random() % copy.size();
        switch (random() % 4) {
            case 0: copy[at] = static_cast<char>(random()); break;
            case 1: copy.insert(at, 1, "[]=\"\\;,\r\n\0 "[random() % 12]); break;
            case 2: copy.erase(at, 1 + random() % 4); break;
            default: copy.resize(at); break;
        }
    }
    return copy;
}

}  // namespace inkpopup::testing
