// libFuzzer target of the printer's replies: any bytes as the reply to the cartridge code
// command (the cartridge text and its codes) and as a serial number (its cache form).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "printer/path_util.h"
#include "printer/serial_id.h"
#include "tests/support/fuzz/fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace inkpopup;
    const std::u16string cartridgeText = printer::CartridgeTextOfReply(std::span<const uint8_t>(data, size));
    const auto codes = printer::SplitCartridgeCodes(cartridgeText);
    testing::Require(codes.size() <= cartridgeText.size());
    const std::u16string serial = printer::AnsiBytesToText(std::string_view(reinterpret_cast<const char*>(data), size));
    testing::Require(printer::EncodeSerialID(serial).size() <= serial.size());
    return 0;
}
