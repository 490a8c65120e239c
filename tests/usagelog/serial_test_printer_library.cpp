// A printer library with only the serial number query, answering the usage log's
// exchange: the first call (no buffer) answers -65 for "no serial number" or -59 with the
// length the buffer needs, the second copies the number. Scripted by the environment:
//   INKPOPUP_TEST_SERIAL        the serial number; unset: the printer has none (-65)
//   INKPOPUP_TEST_SERIAL_FIRST  another answer to the first call (passed back unchanged)
//   INKPOPUP_TEST_SERIAL_SECOND another answer to the second call
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "printer/printer_library_abi.h"

namespace {

bool Answer(const char* variable, int& answer) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return false;
    answer = std::atoi(text);
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PrGetSerialID2(const char16_t* printerName, char* buffer,
                                                                     int* length, uint8_t* kind, int /*mode*/) {
    if (!printerName || !length) return -1;
    if (kind) *kind = 1;
    const char* serial = std::getenv("INKPOPUP_TEST_SERIAL");
    const int needed = serial ? static_cast<int>(std::strlen(serial)) + 1 : 0;
    int answer = 0;
    if (!buffer) {
        if (Answer("INKPOPUP_TEST_SERIAL_FIRST", answer)) return answer;
        if (!serial) return -65;
        *length = needed;
        return -59;
    }
    if (!serial || *length < needed) return -1;
    std::memcpy(buffer, serial, static_cast<size_t>(needed));
    if (Answer("INKPOPUP_TEST_SERIAL_SECOND", answer)) return answer;
    return 0;
}

static_assert(std::is_same_v<decltype(&PrGetSerialID2), inkpopup::printer::abi::PrGetSerialID2Fn>);
