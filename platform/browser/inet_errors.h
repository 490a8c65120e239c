// Status codes of navigation errors.
//
// HTTP errors (a response with status 400 or above for a page or frame) are reported with
// their HTTP status. Everything else is an INET_E_ code, chosen by what went wrong:
//
// | what happened                                             | code                        |
// |-----------------------------------------------------------|-----------------------------|
// | connection refused or reset, host unknown or unreachable,  | INET_E_RESOURCE_NOT_FOUND   |
// | network down, file or resource missing, network address    |                             |
// | while offline, a port the engine never connects to         |                             |
// | address that cannot be parsed                             | INET_E_INVALID_URL          |
// | scheme this control does not serve                        | INET_E_UNKNOWN_PROTOCOL     |
// | time limit passed (the engine's, or no answer within the   | INET_E_CONNECTION_TIMEOUT   |
// | internet settings' "ReceiveTimeout", 30 s when unset)      |                             |
// | certificate or TLS failure                                | INET_E_SECURITY_PROBLEM     |
// | too many redirects                                        | INET_E_REDIRECT_FAILED      |
// | content that cannot be shown, any other failure           | INET_E_DOWNLOAD_FAILURE     |
//
// A navigation stopped on purpose (Stop, a newer navigation, a cancelled decision) is no
// error and reports nothing.
#pragma once

#include <cstdint>

namespace inkpopup::platform::browser {

constexpr uint32_t INET_E_INVALID_URL = 0x800C0002;
constexpr uint32_t INET_E_NO_SESSION = 0x800C0003;
constexpr uint32_t INET_E_CANNOT_CONNECT = 0x800C0004;
constexpr uint32_t INET_E_RESOURCE_NOT_FOUND = 0x800C0005;
constexpr uint32_t INET_E_OBJECT_NOT_FOUND = 0x800C0006;
constexpr uint32_t INET_E_DATA_NOT_AVAILABLE = 0x800C0007;
constexpr uint32_t INET_E_DOWNLOAD_FAILURE = 0x800C0008;
constexpr uint32_t INET_E_CONNECTION_TIMEOUT = 0x800C000B;
constexpr uint32_t INET_E_INVALID_REQUEST = 0x800C000C;
constexpr uint32_t INET_E_UNKNOWN_PROTOCOL = 0x800C000D;
constexpr uint32_t INET_E_SECURITY_PROBLEM = 0x800C000E;
constexpr uint32_t INET_E_REDIRECT_FAILED = 0x800C0014;

}  // namespace inkpopup::platform::browser
