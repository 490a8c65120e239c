// Arbitrary bytes through the registry file reader, and the writer's round trip: whatever
// parses is written out and must parse again to the same keys and values.
#pragma once

#include <cstdint>
#include <span>

namespace inkpopup::testing {

// false when the round trip changed something.
bool ExerciseRegistryFormat(std::span<const uint8_t> bytes);

}  // namespace inkpopup::testing
