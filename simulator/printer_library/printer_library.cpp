// The simulated printer library: every entry point of the printer library's call contract,
// answering from a small state file instead of a printer. The state file is named by the
// environment variable INKPOPUP_PRINTER_LIBRARY_STATE, else it is "printer_library.state"
// beside this library; it is read on every call, so a test may change it between calls.
// Every allocation handed out and every release is written to a journal file so tests can
// check that each one came back. The format is described in docs/architecture/printer.md.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/kernel/library.h"
#include "platform/text/text.h"
#include "printer/printer_library_abi.h"

namespace {

namespace fs = std::filesystem;
using inkpopup::text::FromUtf8;
using inkpopup::text::ToUtf8;

// The settings as they stood when one call began. Values stay text until an entry point asks for
// them with its own default, and an empty journal path turns journaling off.
struct State {
    std::map<std::string, std::string> values;
    fs::path journal;

    // A key that is present but empty yields the empty text, not the fallback, so "d4_reply=" sets
    // up an empty reply.
    std::string Text(const std::string& key, const std::string& fallback = {}) const {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    // Unlike Text, an empty value takes the fallback. Base 0 accepts "0x10" as 16 and reads "010"
    // as octal 8; text that is no number gives 0, not the fallback.
    int Int(const std::string& key, int fallback) const {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty()) return fallback;
        return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 0));
    }
    // An empty value gives an empty list, and an empty item between commas counts as 0, so
    // "-65,,0" becomes -65, 0, 0.
    std::vector<int> Ints(const std::string& key, std::vector<int> fallback) const {
        auto it = values.find(key);
        if (it == values.end()) return fallback;
        std::vector<int> out;
        std::stringstream list(it->second);
        std::string item;
        while (std::getline(list, item, ',')) out.push_back(static_cast<int>(std::strtol(item.c_str(), nullptr, 0)));
        return out;
    }
};

fs::path StateFile() {
    if (const char* named = std::getenv("INKPOPUP_PRINTER_LIBRARY_STATE"); named && *named) return named;
    // The address of an object inside this library identifies the library's own file, whichever
    // program loaded it. If that lookup yields nothing, the empty path makes LoadState return pure
    // defaults.
    static const int anchor = 0;
    const fs::path self = inkpopup::platform::kernel::ModuleFileOf(&anchor);
    return self.empty() ? fs::path() : self.parent_path() / "printer_library.state";
}

// Carriage returns count as white space here, so a state file with Windows line ends reads the
// same.
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// "\r", "\n", "\t", "\\" and "\xNN" in values, so replies can carry control bytes.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char c = s[++i];
        if (c == 'r') out.push_back('\r');
        else if (c == 'n') out.push_back('\n');
        else if (c == 't') out.push_back('\t');
        else if (c == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // Here i stands on the 'x', so the two digits are the next two characters: "\x1B"
            // becomes the single byte 27. Without two hex digits the last branch applies and just
            // the 'x' remains. That branch also turns a doubled backslash into one.
            out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else out.push_back(c);
    }
    return out;
}

// A missing or unreadable file is not an error: each entry point then answers with its defaults.
// These early returns come before the journal path is set, so nothing is journaled in that case.
State LoadState() {
    State state;
    const fs::path file = StateFile();
    if (file.empty()) return state;
    std::ifstream in(file, std::ios::binary);
    if (!in) return state;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Splitting at the first '=' lets values contain more of them, and a repeated key keeps
        // its last value. Trimming comes before unescaping, so a written "\r\n" at the end of a
        // value survives.
        state.values[Trim(line.substr(0, equals))] = Unescape(Trim(line.substr(equals + 1)));
    }
    // Without a "journal" key the journal sits beside the state file with ".journal" appended to
    // its name. An empty value switches it off, and anything else is taken as the path.
    const auto journal = state.values.find("journal");
    if (journal == state.values.end())
        state.journal = fs::path(file.string() + ".journal");
    else if (!journal->second.empty())
        state.journal = journal->second;
    return state;
}

// The file is opened for append and closed again for each line, so a test can read the line as
// soon as the call has returned.
void Journal(const State& state, const std::string& line) {
    if (state.journal.empty()) return;
    std::ofstream out(state.journal, std::ios::binary | std::ios::app);
    out << line << '\n';
}

// A null pointer becomes visible text instead of a crash, both in the journal and in the query
// that BuildUrl assembles.
std::string Narrow(const char16_t* s) { return s ? ToUtf8(s) : std::string("(null)"); }

std::string HandleText(const void* h) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buffer;
}

// A "url.<code>" setting replaces the whole address for that code. Otherwise the query is appended
// to the base: code 3 without an option, model "XP" and port "USB001" add
// "?code=3&model=XP&port=USB001". Encoding keeps a '&' or a space inside a value from splitting
// the query.
std::u16string BuildUrl(const State& state, const char16_t* model, const char16_t* port, int code,
                        const char16_t* option) {
    const std::string fixed = state.Text("url." + std::to_string(code));
    if (!fixed.empty()) return FromUtf8(fixed);
    std::string url = state.Text("base_url", "http://127.0.0.1:18080/banner");
    url += "?code=" + std::to_string(code);
    if (option && *option) url += "&option=" + inkpopup::text::PercentEncode(ToUtf8(option));
    url += "&model=" + inkpopup::text::PercentEncode(Narrow(model));
    url += "&port=" + inkpopup::text::PercentEncode(Narrow(port));
    return FromUtf8(url);
}

// Must use malloc, because PrGoVornakUrlFree releases the block with free. The extra unit holds
// the terminator, which the length of the source does not count.
char16_t* CopyToHeap(const std::u16string& s) {
    auto* out = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    std::memcpy(out, s.data(), s.size() * sizeof(char16_t));
    out[s.size()] = u'\0';
    return out;
}

}  // namespace

// C linkage keeps the exported names unmangled and default visibility keeps them in the symbol
// table, so they can be looked up by name at run time.
#define SIM_API extern "C" __attribute__((visibility("default")))

using inkpopup::printer::abi::HINSTANCE;
using inkpopup::printer::abi::HWND;

SIM_API int PrGetD4CommandResponse(const char16_t* printerName, const uint8_t* command, int commandLength,
                                   uint8_t** response, int* responseLength) {
    const State state = LoadState();
    // The command is binary, so it is journaled as hex digits: the bytes 0x1B 0x40 appear as
    // "1B40". A null command leaves this empty.
    std::string commandHex;
    for (int i = 0; command && i < commandLength; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", command[i]);
        commandHex += b;
    }
    Journal(state, "PrGetD4CommandResponse " + Narrow(printerName) + " " + commandHex);
    if (!response || !responseLength) return 0;
    *response = nullptr;
    *responseLength = 0;
    // Lets a test combine any result, success included, with a null response. Nothing is
    // allocated, so no "alloc response" line is written.
    if (state.Int("d4_null_response", 0)) return state.Int("d4_result", 1);
    const std::string reply = state.Text("d4_reply", "@BDC ST2\r\nIA:00;K1,C2,M3,Y4;\r\n");
    // The spare byte holds a terminator that the reported length leaves out, and it keeps the
    // request above zero for an empty reply. The "d4_length" setting can report another length
    // than was allocated. The caller owns the block until PrReleasePrinterStatus, whatever the
    // result code.
    auto* bytes = static_cast<uint8_t*>(std::malloc(reply.size() + 1));
    if (!bytes) return 0;
    std::memcpy(bytes, reply.data(), reply.size());
    bytes[reply.size()] = 0;
    *response = bytes;
    *responseLength = state.Int("d4_length", static_cast<int>(reply.size()));
    Journal(state, "alloc response");
    return state.Int("d4_result", 1);
}

SIM_API int PrReleasePrinterStatus(uint8_t* response) {
    const State state = LoadState();
    if (!response) return 0;
    std::free(response);
    // Pairs with "alloc response"; a null pointer returns earlier and leaves no line, so the two
    // counts can be compared.
    Journal(state, "release response");
    return 1;
}

SIM_API int PrGetSerialID2(const char16_t* printerName, char* buffer, int* length, uint8_t* kind, int mode) {
    const State state = LoadState();
    const std::string serial = state.Text("serial", "VK0001234");
    // One answer for each step of the exchange: the length query in mode 1, the length query in
    // any other mode, and the call with a buffer. A shorter list answers -1 for the steps it
    // lacks.
    const std::vector<int> answers = state.Ints("serial_answers", {-65, -59, 0});
    auto answer = [&](size_t step) { return step < answers.size() ? answers[step] : -1; };
    // Written before the length is changed, so the journal shows the value the caller passed in.
    Journal(state, "PrGetSerialID2 " + Narrow(printerName) + " buffer=" + (buffer ? "yes" : "no") +
                       " length=" + (length ? std::to_string(*length) : "null") + " mode=" + std::to_string(mode));
    if (kind) *kind = static_cast<uint8_t>(state.Int("serial_kind", 1));
    if (!buffer) {
        // Whichever call answers "length known" tells the length.
        const int result = mode == 1 ? answer(0) : answer(1);
        // The length is stored only with this one answer; with any other the caller's value stays
        // untouched.
        if (result == inkpopup::printer::abi::kSerialLengthAnswer && length) *length = static_cast<int>(serial.size());
        return result;
    }
    if (!length || *length < 0) return -1;
    // Copies no more than the caller's length and adds no terminator, so the caller must go by the
    // returned length. With the default serial and a length of 4 the buffer gets "VK00".
    const size_t n = std::min(static_cast<size_t>(*length), serial.size());
    std::memcpy(buffer, serial.data(), n);
    *length = static_cast<int>(n);
    return answer(2);
}

SIM_API int PrGetModelIdByComminication(const char16_t* printerName, char16_t* buffer, int* length) {
    const State state = LoadState();
    Journal(state, "PrGetModelIdByComminication " + Narrow(printerName));
    if (!buffer || !length || *length <= 0) return 0;
    const std::u16string id = FromUtf8(state.Text("model_id", "PX-100"));
    // The length comes in as capacity in UTF-16 units, terminator included, and goes out as the
    // count without it. Capacity 4 turns "PX-100" into "PX-" and reports 3.
    const size_t n = std::min(id.size(), static_cast<size_t>(*length - 1));
    std::memcpy(buffer, id.data(), n * sizeof(char16_t));
    buffer[n] = u'\0';
    *length = static_cast<int>(n);
    return state.Int("model_id_result", 1);
}

// Hands out a new block that the caller must return through PrGoVornakUrlFree, even when
// "url_result" is set to a failure code. The length counts UTF-16 units without the terminator,
// whereas PrGetGoVornakUrl works in bytes.
SIM_API int PrGetGoVornakUrl2(const char16_t* printerName, const char16_t* driverName, const char16_t* portName,
                              const char16_t* modelName, int urlCode, const char16_t* option, int* length,
                              char16_t** url) {
    const State state = LoadState();
    Journal(state, "PrGetGoVornakUrl2 " + Narrow(printerName) + " driver=" + Narrow(driverName) +
                       " code=" + std::to_string(urlCode) + " option=" + Narrow(option));
    if (!url || !length) return -1;
    const std::u16string address = BuildUrl(state, modelName, portName, urlCode, option);
    *url = CopyToHeap(address);
    if (!*url) return -1;
    *length = static_cast<int>(address.size());
    Journal(state, "alloc url");
    return state.Int("url_result", 0);
}

SIM_API int PrGoVornakUrlFree(char16_t* url) {
    const State state = LoadState();
    if (!url) return 0;
    std::free(url);
    Journal(state, "free url");
    return 1;
}

SIM_API int PrGetGoVornakUrl(const char16_t* printerName, const char16_t* driverName, const char16_t* portName,
                             const char16_t* modelName, int urlCode, const char16_t* option, int* length,
                             char16_t* buffer) {
    const State state = LoadState();
    Journal(state, "PrGetGoVornakUrl " + Narrow(printerName) + " driver=" + Narrow(driverName) +
                       " code=" + std::to_string(urlCode) + " option=" + Narrow(option) +
                       " buffer=" + (buffer ? "yes" : "no"));
    if (!length) return -1;
    const std::u16string address = BuildUrl(state, modelName, portName, urlCode, option);
    // Size in bytes with the terminator, so an address of 10 units asks for 22. A call without a
    // buffer reports this, and the second call then passes it back as capacity.
    const int bytes = static_cast<int>((address.size() + 1) * sizeof(char16_t));
    if (!buffer) {
        *length = bytes;
        return 0;
    }
    // Below one unit there is no room for the terminator, and the subtraction in the next step
    // would wrap around to a huge count.
    if (*length < static_cast<int>(sizeof(char16_t))) return -1;
    // An odd byte is ignored and one unit is reserved: 7 bytes hold 3 units, so 2 are copied. A
    // longer address is cut short without an error, and the length is left as passed.
    const size_t units = std::min(address.size(), static_cast<size_t>(*length) / sizeof(char16_t) - 1);
    std::memcpy(buffer, address.data(), units * sizeof(char16_t));
    buffer[units] = u'\0';
    return state.Int("url_result", 0);
}

namespace {
int AcceptAnswer(const State& state, int mode) {
    // The setting for one mode goes before the general one: with "accept_promotion=1" and
    // "accept_promotion.2=0", mode 2 is refused and the others are accepted.
    return state.Int("accept_promotion." + std::to_string(mode), state.Int("accept_promotion", 1));
}
// Common body of the entry points that take just a printer name: it journals the call and returns
// the setting, changing nothing else.
int PrinterQuery(const char* entry, const char* key, int fallback, const char16_t* printerName) {
    const State state = LoadState();
    Journal(state, std::string(entry) + " " + Narrow(printerName));
    return state.Int(key, fallback);
}
// Stands in for a dialog: no window opens, and the setting, or 1 without one, is returned at once
// as the user's answer.
int DialogAnswer(const std::string& line, const char* key) {
    const State state = LoadState();
    Journal(state, line);
    return state.Int(key, 1);
}
}  // namespace

SIM_API int PrIsAcceptPromotion2(const char16_t* printerName, int mode) {
    const State state = LoadState();
    Journal(state, "PrIsAcceptPromotion2 " + Narrow(printerName) + " mode=" + std::to_string(mode));
    return AcceptAnswer(state, mode);
}

SIM_API int PrIsAcceptPromotion(const char16_t* printerName) {
    const State state = LoadState();
    Journal(state, "PrIsAcceptPromotion " + Narrow(printerName));
    // Reads just the general setting, so a mode-specific one affects PrIsAcceptPromotion2 alone.
    return state.Int("accept_promotion", 1);
}

SIM_API int PrIsRetryPromotion(const char16_t* printerName) {
    // The default is 0 here, unlike the other queries of this form, so a retry has to be asked for
    // in the state file.
    return PrinterQuery("PrIsRetryPromotion", "retry_promotion", 0, printerName);
}

SIM_API int PrResetPromotionCondition(const char16_t* printerName) {
    return PrinterQuery("PrResetPromotionCondition", "reset_promotion", 1, printerName);
}

SIM_API int PrSetSerialData(const char16_t* printerName) {
    return PrinterQuery("PrSetSerialData", "set_serial_data", 1, printerName);
}

SIM_API int PrVkPromoMsgDlg2(HWND owner, HINSTANCE resourceModule, const char16_t* printerName) {
    // Both promotion dialogs share one setting; only the journal shows which was called and with
    // which handles.
    return DialogAnswer("PrVkPromoMsgDlg2 " + HandleText(owner) + " " + HandleText(resourceModule) + " " +
                            Narrow(printerName),
                        "promo_dialog");
}

SIM_API int PrVkPromoMsgDlg(HINSTANCE resourceModule, const char16_t* printerName) {
    return DialogAnswer("PrVkPromoMsgDlg " + HandleText(resourceModule) + " " + Narrow(printerName), "promo_dialog");
}

SIM_API int PrBuyInkMsgDlg2(HWND owner, HINSTANCE resourceModule, const char16_t* printerName) {
    return DialogAnswer("PrBuyInkMsgDlg2 " + HandleText(owner) + " " + HandleText(resourceModule) + " " +
                            Narrow(printerName),
                        "buy_ink_dialog");
}

SIM_API int PrBuyInkMsgDlg(HINSTANCE resourceModule, const char16_t* printerName) {
    return DialogAnswer("PrBuyInkMsgDlg " + HandleText(resourceModule) + " " + Narrow(printerName), "buy_ink_dialog");
}

SIM_API int PrBuyInkMsgDlg2Ex(HWND owner, HINSTANCE resourceModule, const char16_t* printerName, int flag) {
    // The variants with a flag have a setting of their own, so they can answer differently from
    // the plain buy-ink dialogs. The flag is journaled but does not affect the answer.
    return DialogAnswer("PrBuyInkMsgDlg2Ex " + HandleText(owner) + " " + HandleText(resourceModule) + " " +
                            Narrow(printerName) + " flag=" + std::to_string(flag),
                        "buy_ink_dialog_ex");
}

SIM_API int PrBuyInkMsgDlgEx(HINSTANCE resourceModule, const char16_t* printerName, int flag) {
    return DialogAnswer("PrBuyInkMsgDlgEx " + HandleText(resourceModule) + " " + Narrow(printerName) +
                            " flag=" + std::to_string(flag),
                        "buy_ink_dialog_ex");
}

SIM_API int PrGetREGION(const char16_t* printerName, char16_t* buffer, int* size) {
    const State state = LoadState();
    Journal(state, "PrGetREGION " + Narrow(printerName) + " buffer=" + (buffer ? "yes" : "no"));
    if (!size) return 0;
    const std::u16string region = FromUtf8(state.Text("region", "EU"));
    // Bytes including the terminator, so the default "EU" needs 6. Sizes follow the same rules as
    // in PrGetGoVornakUrl, but failure is 0 here, not -1.
    const int bytes = static_cast<int>((region.size() + 1) * sizeof(char16_t));
    if (!buffer) {
        *size = bytes;
        return state.Int("region_result", 1);
    }
    if (*size < static_cast<int>(sizeof(char16_t))) return 0;
    const size_t units = std::min(region.size(), static_cast<size_t>(*size) / sizeof(char16_t) - 1);
    std::memcpy(buffer, region.data(), units * sizeof(char16_t));
    buffer[units] = u'\0';
    return state.Int("region_result", 1);
}

// The simulator and the module's wrappers must agree on every signature.
namespace abi = inkpopup::printer::abi;
// C names carry no parameter types, so a mismatch would still load and only go wrong during a
// call. These checks turn it into a compile error.
static_assert(std::is_same_v<decltype(&PrGetD4CommandResponse), abi::PrGetD4CommandResponseFn>);
static_assert(std::is_same_v<decltype(&PrReleasePrinterStatus), abi::PrReleasePrinterStatusFn>);
static_assert(std::is_same_v<decltype(&PrGetSerialID2), abi::PrGetSerialID2Fn>);
static_assert(std::is_same_v<decltype(&PrGetModelIdByComminication), abi::PrGetModelIdByComminicationFn>);
static_assert(std::is_same_v<decltype(&PrGetGoVornakUrl2), abi::PrGetGoVornakUrl2Fn>);
static_assert(std::is_same_v<decltype(&PrGoVornakUrlFree), abi::PrGoVornakUrlFreeFn>);
static_assert(std::is_same_v<decltype(&PrGetGoVornakUrl), abi::PrGetGoVornakUrlFn>);
static_assert(std::is_same_v<decltype(&PrIsAcceptPromotion2), abi::PrIsAcceptPromotion2Fn>);
static_assert(std::is_same_v<decltype(&PrIsAcceptPromotion), abi::PrPrinterQueryFn>);
static_assert(std::is_same_v<decltype(&PrVkPromoMsgDlg2), abi::PrOwnedDialogFn>);
static_assert(std::is_same_v<decltype(&PrVkPromoMsgDlg), abi::PrDialogFn>);
static_assert(std::is_same_v<decltype(&PrBuyInkMsgDlg2Ex), abi::PrOwnedDialogExFn>);
static_assert(std::is_same_v<decltype(&PrBuyInkMsgDlgEx), abi::PrDialogExFn>);
static_assert(std::is_same_v<decltype(&PrGetREGION), abi::PrGetREGIONFn>);
