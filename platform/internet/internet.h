// Internet access: the connected state (InternetGetConnectedState), reading a URL in
// chunks (InternetOpen / InternetOpenUrl / InternetReadFile / HttpQueryInfo status) and
// downloading a URL to a file (URLDownloadToFile), on libsoup 3 (which WebKitGTK brings
// into the host anyway; https through GLib's TLS, glib-networking, with certificates
// checked against the system's trusted authorities as by default). File URLs are read
// from the file itself.
//
// Proxies come from the environment alone, read as curl reads it (http_proxy, https_proxy
// or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or NO_PROXY), never from the desktop's
// settings. Time limits, so a dead or stalled server never holds a popup for long
// (defaults in Timeouts below): connecting 10 s, the whole transfer 30 s, and a transfer
// that receives nothing at all for 15 s is ended earlier (a stall; a trickle of data keeps
// it going, up to the whole transfer's limit). URLs need a scheme, which may be http,
// https or file (a download may be limited to http and https); redirects are followed (at
// most 10) to http and https only.
//
// Every call runs its transfer on a main context of its own, never on the thread's default
// (GTK's, on the UI thread), so it may be made from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace inkpopup::platform::internet {

using DWORD = uint32_t;
using HRESULT = int32_t;

// Flags of the connected state.
constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// InternetGetConnectedState: true when a network interface other than loopback is up
// with an address and a default route exists (/proc/net/route, getifaddrs). The machine
// setting "online" (1 or 0) forces the answer. *flags gets LAN (plus PROXY when the
// environment sends requests through a proxy, as the requests here read it: a proxy
// variable is set and no_proxy is not "*") when connected, OFFLINE when not.
bool IsConnected(DWORD* flags = nullptr);

// The schemes a request may use. A download whose address comes from a page (the page
// cache's copies) takes web addresses only, so a page cannot have local files copied.
enum class Schemes { WebAndFile, WebOnly };

// A limit of 0 (or less) is none.
struct Timeouts {
    long connectMs = 10000;
    long totalMs = 30000;
    long stallSeconds = 15;  // ended when nothing at all arrives for this long
};

// One URL being read (an InternetOpenUrl handle). Opened, read and destroyed on one
// thread: a libsoup session belongs to the thread that made it.
class UrlReader {
public:
    // Starts the request and waits until the final response's headers have arrived (or,
    // for file URLs, the file is open). Null when the URL is malformed, uses another
    // scheme, redirects too often or elsewhere than http(s), or the server cannot be
    // reached; *error says why. An HTTP error status (404) is a successful open: the body
    // can be read and HttpStatus() tells the status.
    static std::unique_ptr<UrlReader> Open(std::u16string_view url, const Timeouts& timeouts = {},
                                           std::string* error = nullptr);
    ~UrlReader();
    UrlReader(const UrlReader&) = delete;
    UrlReader& operator=(const UrlReader&) = delete;

    // InternetReadFile: fills `buffer` with up to `size` bytes, blocking until it is full,
    // the response has ended or the transfer failed; so a short count means the end (or a
    // failure). Answers false on failure (connection lost, a body shorter than its
    // Content-Length, time limit) with `read` holding what arrived before it; true with
    // read = 0 at the end.
    bool Read(void* buffer, size_t size, size_t& read);

    // The HTTP status of the final response (0 for file URLs).
    long HttpStatus() const;
    // Why the last operation failed; empty when it did not.
    const std::string& ErrorText() const;

    struct Transfer;

private:
    explicit UrlReader(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// URLDownloadToFile results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005);
constexpr HRESULT INET_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x800C0006);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000B);

// What a download may take, for content whose address comes from outside.
struct DownloadLimits {
    // The most bytes the body may have (0: any number). A response that announces more is
    // refused at once; one that sends more is ended when it passes the limit.
    uint64_t maxBytes = 0;
    // Set from any thread to end the download: it stops within about a second (looked at
    // four times a second and after every piece of data), also while the server sends
    // nothing.
    const std::atomic<bool>* abandon = nullptr;
    // Asked with the complete body's temporary file before it takes the target's name;
    // false refuses it (the target stays as it was).
    std::function<bool(const std::filesystem::path& body)> accept;
};

// URLDownloadToFile: the body is written to a temporary file beside `file`
// (".<name>.XXXXXX.part", held locked while it is written) and renamed over it only when
// the whole response arrived with a success status; a failed, refused, abandoned or broken
// download leaves `file` as it was (an earlier copy stays) and no temporary file behind.
// An HTTP error status ends the download without its body being read.
// Results: S_OK; INET_E_INVALID_URL (malformed or unsupported URL, a file URL under
// Schemes::WebOnly, a redirect to another scheme);
// INET_E_RESOURCE_NOT_FOUND (host name, or the proxy's, not resolved); INET_E_CANNOT_CONNECT
// (refused, unreachable, the proxy would not connect); INET_E_CONNECTION_TIMEOUT (a time
// limit); INET_E_OBJECT_NOT_FOUND (HTTP 404 or 410, missing file);
// INET_E_DOWNLOAD_FAILURE (any other HTTP error status, more than 10 redirects, connection
// lost half way, a certificate that does not verify, a body over limits.maxBytes or refused
// by limits.accept); E_ABORT (abandoned);
// E_FAIL (the file cannot be written); E_INVALIDARG (empty URL or file name).
HRESULT DownloadToFile(std::u16string_view url, const std::filesystem::path& file, const Timeouts& timeouts = {},
                       std::string* error = nullptr, Schemes schemes = Schemes::WebAndFile,
                       const DownloadLimits& limits = {});

// Removes, in `folder` and every folder below it, the temporary files of downloads whose
// writer has gone (its process was killed half way): a file no live download holds locked.
// Downloads under way keep theirs.
void RemoveAbandonedDownloads(const std::filesystem::path& folder);

}  // namespace inkpopup::platform::internet
