// libFuzzer target of the string file's values: any text as the raw value of a name, its
// form check and unescaping. The text never grows (every escape is two characters for one).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entry/context/string_file.h"
#include "platform/profile/text_file.h"
#include "tests/support/fuzz/fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace inkpopup;
    const std::u16string raw = platform::profile::DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string text = entry::DecodeStringFileValue(raw);
    testing::Require(text.size() + 3 <= raw.size() || text.empty());
    return 0;
}
