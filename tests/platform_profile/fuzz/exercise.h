// Arbitrary bytes through the profile file reader: decoding and parsing. Answers false
// when a property every parse must keep is broken (the caller then reports or aborts).
#pragma once

#include <cstdint>
#include <span>

namespace inkpopup::testing {

bool ExerciseProfileReader(std::span<const uint8_t> bytes);

}  // namespace inkpopup::testing
