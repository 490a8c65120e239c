// libFuzzer entry: any bytes as a resource module, through every reader.
#include <cstddef>
#include <cstdint>

#include "tests/platform_resources/fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inkpopup::testing::ExerciseResourceReaders({data, size});
    return 0;
}
