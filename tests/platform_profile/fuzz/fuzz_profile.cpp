// libFuzzer entry: any bytes as a profile file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/platform_profile/fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!inkpopup::testing::ExerciseProfileReader({data, size})) std::abort();
    return 0;
}
