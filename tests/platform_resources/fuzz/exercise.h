// Runs every reader of the resource layer over one input, the way the dialog framework,
// the gauges and the pages would: used by the fuzz target and by the damaged-module tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace inkpopup::testing {

// Answers how many resources the input yielded (0 when it was refused).
size_t ExerciseResourceReaders(std::span<const uint8_t> bytes);

}  // namespace inkpopup::testing
