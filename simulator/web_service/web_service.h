// The maker's web service stand-in: the pages the printer library's addresses lead to,
// served over HTTP on the loopback interface.
//
//   inkpopup::simulator::WebService service;            // any free port
//   state.baseUrl = service.BaseUrl();                   // "http://127.0.0.1:<port>/banner"
//
// Addresses look like <base>?code=N&option=...&model=...&port=... (the printer library
// builds them); the page depends on the code:
//   7        the online banner, titled "Low Ink Reminder banner", with an expiry date
//            some days ahead, a picture and the marker comment that makes a click buy ink;
//            the variant (service-wide, or the query's "variant") gives the promotion
//            page, the "Advanced Low Ink Reminder" page with its size hints, an expired
//            page or a page with another title
//   2, 18    the purchase page (option "CLK=2" from the button, "CLK=4" from the banner)
//   38       the purchase page for mobile phones
//   29, 65   the waste-pad banner, titled exactly "Waste Pad Banner"
//   anything else, an unknown variant or another path: 404.
// The pictures are below /images/. The pages are served by the shared loopback HTTP
// server (its own thread; connections side by side); methods other than GET and HEAD get 405.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulator/http_server/loopback_http_server.h"

namespace inkpopup::simulator {

// WrongTitle: a page of the service under another title; PortalXhtml: one such served as
// XHTML (an XML document, which a browser will not open for writing).
enum class BannerVariant { Normal, Promotion, Alir, AlirMaximize, Expired, WrongTitle, PortalXhtml };

// "normal", "promotion", "alir", "alir-max", "expired", "wrong-title", "portal-xhtml".
std::optional<BannerVariant> ParseBannerVariant(const std::string& name);
const char* BannerVariantName(BannerVariant variant);

struct WebServiceOptions {
    uint16_t port = 0;  // 0: any free port
    BannerVariant variant = BannerVariant::Normal;
    int expiryDays = 30;  // how far ahead the banner's expiry date lies
};

// One request as the pages see it.
struct WebRequest {
    std::string method;  // "GET" or "HEAD"
    std::string path;    // decoded, without the query
    std::map<std::string, std::string> query;  // decoded names and values
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
};

// The page for a request (no sockets involved). `today` is the local date the expiry
// dates are counted from (year, month 1..12, day 1..31).
struct LocalDate {
    int year = 0, month = 0, day = 0;
};
WebResponse RespondTo(const WebRequest& request, const WebServiceOptions& options, const LocalDate& today);
LocalDate Today();
// "2027/01/21": the form the page cache reads from the META expiry element.
std::string ExpiryText(const LocalDate& today, int daysAhead);

// Splits a request target ("/banner?code=7&option=CLK%3D2") into path and query.
bool ParseTarget(const std::string& target, WebRequest& request);

class WebService {
public:
    // Listens on 127.0.0.1 (options.port, or any free port) and serves at once. Throws
    // std::runtime_error with the reason when the port cannot be had.
    explicit WebService(WebServiceOptions options = {});
    // Stops listening and ends open connections.
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>/banner": the base address for the printer library.
    std::string BaseUrl() const;
    // "http://127.0.0.1:<port>" + target.
    std::string Url(const std::string& target) const;
    // The request targets received so far, in order of arrival.
    std::vector<std::string> Requested() const;

private:
    HttpResponse Handle(const HttpRequest& request);

    const WebServiceOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
    // Last, so it stops (and no longer calls Handle) before the members above go.
    std::unique_ptr<LoopbackHttpServer> server_;
    uint16_t port_ = 0;
};

}  // namespace inkpopup::simulator
