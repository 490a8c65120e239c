// libFuzzer entry: any bytes as a registry editor file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/platform_registry/fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!inkpopup::testing::ExerciseRegistryFormat({data, size})) std::abort();
    return 0;
}
