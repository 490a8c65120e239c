/*
 * Checks URL reading, file downloads, proxy choice and the connected state against HTTP servers
 * that run inside the test process. The InternetTest fixture first clears proxy variables, then
 * offers one server for complete pages and one that can break off or stall in the middle of a
 * reply. Tests register a reply under a path, open its address with UrlReader or DownloadToFile,
 * and compare the bytes, the result code and the error text. The download cases also list the
 * target folder afterwards, because a failed download must leave neither a target nor a part file.
 * Environment changes go through ScopedEnv, so they have to be in place before the call that reads
 * them and are undone when the scope ends.
 */
#include "platform/internet/internet.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/core/root.h"
#include "platform/internet/connected_state.h"
#include "platform/internet/environment_proxies.h"
#include "platform/text/text.h"
#include "simulator/http_server/loopback_http_server.h"
#include "tests/support/page_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_server.h"
#include "tests/support/untrusted_certificate.h"

namespace internet = inkpopup::platform::internet;
namespace fs = std::filesystem;
using inkpopup::testing::ClosedLoopbackPort;
using inkpopup::testing::PageServer;
using inkpopup::testing::ReadFile;
using inkpopup::testing::ScriptedServer;
using inkpopup::text::FromUtf8;

namespace {

// Short limits, so the stall cases end quickly.
internet::Timeouts Quick() {
    // The one-second stall limit lies below the two-second total, so a server that goes silent can
    // be given up on before the whole time is spent.
    internet::Timeouts t;
    t.connectMs = 2000;
    t.totalMs = 2000;
    t.stallSeconds = 1;
    return t;
}

// Makes a body whose damage shows. Each run of 26 bytes holds every letter once, and the next run
// is shifted by one: byte 0 is 'a', byte 1 is 'h', byte 26 is 'b'. The text repeats only after 676
// bytes, and neither 1000 nor 1024 is a multiple of that, so a lost, doubled or swapped full chunk
// changes the comparison.
std::string Pattern(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return body;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // A null value removes the variable, which is not the same as setting it to an empty text. The
    // old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the earlier value, or removes the variable if there was none. Nested objects for
    // the same name must therefore end in reverse order, which local variables and members do by
    // themselves.
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was unset from one that was set but empty; old_ is empty in both
    // cases.
    bool had_ = false;
};

// Reads the whole response in chunks of `chunk` bytes; `sizes` gets each count.
bool ReadAll(internet::UrlReader& reader, size_t chunk, std::string& body, std::vector<size_t>* sizes = nullptr) {
    // The chunk must be larger than zero: with an empty buffer no read could ever be short, and
    // the loop would go on for as long as reads succeed.
    std::vector<char> buffer(chunk);
    for (;;) {
        size_t read = 0;
        const bool ok = reader.Read(buffer.data(), buffer.size(), read);
        // Appended before the result is looked at, since a failing read can still deliver bytes.
        // The dropped and stalled cases count on these last bytes.
        body.append(buffer.data(), read);
        if (sizes != nullptr) {
            sizes->push_back(read);
        }
        if (!ok) {
            return false;
        }
        // A short read marks the end. A body that is an exact multiple of the chunk thus takes one
        // more read, which gives zero bytes.
        if (read < chunk) {
            return true;
        }
    }
}

// Lists the names directly inside the folder, subfolders and dot files included, so a hidden part
// file shows up. It does not descend, and it throws if the folder does not exist.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator has no defined order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in the order they stand, so the proxy variables are gone before the servers
// start, and they come back only after both servers have ended.
class InternetTest : public inkpopup::testing::SandboxTest {
protected:
    // No proxy of the machine may catch the loopback requests.
    ScopedEnv noHttpProxy_{"http_proxy", nullptr};
    // all_proxy is the fallback for a scheme without a variable of its own, so clearing http_proxy
    // alone would not be enough. A test that wants a proxy sets its own ScopedEnv on top of these.
    ScopedEnv noAllProxy_{"ALL_PROXY", nullptr};
    ScopedEnv noAllProxyLower_{"all_proxy", nullptr};
    // Answers with the complete response registered for a path: status, content type, body and
    // optional headers.
    PageServer pages_;
    // Connections cut off or stalled half way, and the request lines a proxy sees.
    ScriptedServer faults_;
};

TEST_F(InternetTest, TheOnlineSettingForcesTheConnectedState) {
    internet::DWORD flags = 0;
    // The setting decides the answer whatever routes the machine has, which keeps the test
    // independent of its network.
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("online", "0"));
    EXPECT_FALSE(internet::IsConnected(&flags));
    EXPECT_EQ(flags, internet::INTERNET_CONNECTION_OFFLINE);
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("online", "1"));
    EXPECT_TRUE(internet::IsConnected(&flags));
    EXPECT_EQ(flags, internet::INTERNET_CONNECTION_LAN);
    // A proxy for one scheme is enough for the PROXY flag, and the flag is added to LAN rather
    // than replacing it.
    ScopedEnv proxy("https_proxy", "http://proxy.example:3128");
    EXPECT_TRUE(internet::IsConnected(&flags));
    EXPECT_EQ(flags, internet::INTERNET_CONNECTION_LAN | internet::INTERNET_CONNECTION_PROXY);
}

// Feeds routing tables in the format of the Linux /proc files through string streams. A route
// counts when its destination is all zero and its flags have the lowest bit, which means up. Of
// the IPv4 rows only the first eth0 row passes: the second names a network, and flags 0002 on
// wlan0 lack that bit.
TEST(ConnectedState, NeedsADefaultRouteThroughAUsableInterface) {
    const std::string v4 =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0002\t0\t0\t600\t00000000\t0\t0\t0\n";  // not up
    // The wwan0 row has flags 00000001 and counts. The lo row has an all-zero destination too, but
    // 00200200 lacks the up bit, so lo must not appear in the result.
    const std::string v6 =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wwan0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
    std::istringstream routes4(v4), routes6(v6);
    const auto withRoute = internet::DefaultRouteInterfaces(routes4, routes6);
    EXPECT_EQ(withRoute, (std::set<std::string>{"eth0", "wwan0"}));
    // The second argument holds the usable interfaces, and one name in both sets is enough.
    // docker0 is usable but has no default route, so it neither helps nor hurts.
    EXPECT_TRUE(internet::HasUsableDefaultRoute(withRoute, {"eth0"}));
    EXPECT_TRUE(internet::HasUsableDefaultRoute(withRoute, {"wwan0", "docker0"}));
    EXPECT_FALSE(internet::HasUsableDefaultRoute(withRoute, {"wlan0", "docker0"}));
    EXPECT_FALSE(internet::HasUsableDefaultRoute({}, {"eth0"}));
    std::istringstream empty4, empty6;
    EXPECT_TRUE(internet::DefaultRouteInterfaces(empty4, empty6).empty());
}

TEST_F(InternetTest, AUrlIsReadInFullChunksUntilAShortOne) {
    const std::string body = Pattern(2500);
    pages_.Serve("/banner", {200, "text/html", body});
    auto reader = internet::UrlReader::Open(FromUtf8(pages_.Url("/banner")));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->HttpStatus(), 200);
    std::string got;
    std::vector<size_t> sizes;
    EXPECT_TRUE(ReadAll(*reader, 1024, got, &sizes));
    EXPECT_EQ(got, body);
    // 2500 bytes are two full chunks of 1024 and a rest of 452. A reader that handed out whatever
    // the network had just delivered would end ReadAll too early.
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 452}));
    EXPECT_EQ(reader->ErrorText(), "");
}

TEST_F(InternetTest, ALargeResponseArrivesIntactThroughSmallReads) {
    // 3145745 bytes, read 1000 at a time, make 3145 full reads and a last one of 745.
    const std::string body = Pattern(3 * 1024 * 1024 + 17);
    pages_.Serve("/large", {200, "text/html", body});
    auto reader = internet::UrlReader::Open(FromUtf8(pages_.Url("/large")));
    ASSERT_NE(reader, nullptr);
    std::string got;
    EXPECT_TRUE(ReadAll(*reader, 1000, got));
    EXPECT_EQ(got.size(), body.size());
    // Compared as a plain condition, so that a mismatch does not print both strings of three
    // megabytes.
    EXPECT_TRUE(got == body);
}

// The reader leaves the judgement of the status to its caller and hands out the error page like
// any other. DownloadToFile differs: it turns a 404 into a failure and keeps nothing.
TEST_F(InternetTest, AnHttpErrorStatusStillOpensAndIsReadable) {
    pages_.Serve("/gone", {404, "text/html", "<html>not here</html>"});
    auto reader = internet::UrlReader::Open(FromUtf8(pages_.Url("/gone")));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->HttpStatus(), 404);
    std::string got;
    EXPECT_TRUE(ReadAll(*reader, 1024, got));
    EXPECT_EQ(got, "<html>not here</html>");
}

TEST_F(InternetTest, RedirectsAreFollowedButNeverToLocalFiles) {
    pages_.Serve("/old", {302, "text/html", "", {{"Location", "/new"}}});
    pages_.Serve("/new", {200, "text/html", "moved here"});
    pages_.Serve("/sneaky", {302, "text/html", "", {{"Location", "file:///etc/passwd"}}});
    auto reader = internet::UrlReader::Open(FromUtf8(pages_.Url("/old")));
    ASSERT_NE(reader, nullptr);
    // The status is that of the final response, not the 302 that led to it.
    EXPECT_EQ(reader->HttpStatus(), 200);
    std::string got;
    EXPECT_TRUE(ReadAll(*reader, 64, got));
    EXPECT_EQ(got, "moved here");

    std::string error;
    // The forbidden redirect already fails the opening, so no reader exists from which local
    // content could be read.
    EXPECT_EQ(internet::UrlReader::Open(FromUtf8(pages_.Url("/sneaky")), {}, &error), nullptr);
    EXPECT_NE(error, "");
}

TEST_F(InternetTest, UnreachableOrMalformedUrlsDoNotOpen) {
    // Nothing listens on this port, so the connection is refused at once instead of running into a
    // time limit.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    for (const std::string& url : {refused, std::string("ftp://127.0.0.1/file"), std::string("www.example.com/x"),
                                   std::string("http://"), std::string("")}) {
        std::string error;
        // A connection failure, a scheme that is not supported and a malformed address look alike
        // to the caller: a null reader, with the reason in the error text.
        EXPECT_EQ(internet::UrlReader::Open(FromUtf8(url), Quick(), &error), nullptr) << url;
        EXPECT_NE(error, "") << url;
    }
}

TEST_F(InternetTest, AFileUrlIsReadLikeAPage) {
    const fs::path page = sandbox_.WriteFile("cache/default.htm", "<html>cached</html>");
    auto reader = internet::UrlReader::Open(FromUtf8("file://" + page.string()));
    ASSERT_NE(reader, nullptr);
    // No HTTP response is involved in reading a file, so the status stays 0 even though the read
    // succeeds.
    EXPECT_EQ(reader->HttpStatus(), 0);
    std::string got;
    EXPECT_TRUE(ReadAll(*reader, 1024, got));
    EXPECT_EQ(got, "<html>cached</html>");
}

TEST_F(InternetTest, AConnectionDroppedHalfWayFailsTheRead) {
    ScriptedServer::Reply reply = ScriptedServer::Http(200, Pattern(100000));
    // The count covers the headers too, so it is taken from the end: everything but the last 50000
    // bytes goes out, which is the full header and 50000 bytes of body.
    reply.dropAfter = reply.bytes.size() - 50000;
    faults_.On("/broken", reply);
    auto reader = internet::UrlReader::Open(FromUtf8(faults_.Url("/broken")));
    ASSERT_NE(reader, nullptr);
    std::string got;
    // 50000 bytes are 48 chunks of 1024 and 848 more. Those 848 must come together with the
    // failure: as a successful short read they would pass for the end of the page, and a cut page
    // would be taken for a whole one.
    EXPECT_FALSE(ReadAll(*reader, 1024, got));
    EXPECT_EQ(got, Pattern(100000).substr(0, 50000));
    EXPECT_NE(reader->ErrorText(), "");
}

TEST_F(InternetTest, AStalledServerIsGivenUpOn) {
    ScriptedServer::Reply reply = ScriptedServer::Http(200, Pattern(10000));
    // Sends the headers and 5000 of the 10000 body bytes, then keeps the connection open and
    // silent. The reader sees no close and can only end by its time limits.
    reply.dropAfter = reply.bytes.size() - 5000;
    reply.stallAfterwards = true;
    faults_.On("/stall", reply);
    auto reader = internet::UrlReader::Open(FromUtf8(faults_.Url("/stall")), Quick());
    ASSERT_NE(reader, nullptr);
    std::string got;
    // The headers arrived, so opening succeeds and the stall shows up only while reading. What
    // came before it, 4096 and 904 bytes, is still delivered.
    EXPECT_FALSE(ReadAll(*reader, 1024, got));
    EXPECT_EQ(got.size(), 5000u);
}

TEST_F(InternetTest, TheProxyComesFromTheEnvironment) {
    // Registered under the full address because a proxy receives that in the request line. Names
    // ending in .invalid never resolve, so an answer can only have come through the proxy.
    faults_.On("http://banner.printer-maker.invalid/ink", ScriptedServer::Http(200, "through the proxy"));
    ScopedEnv proxy("http_proxy", ("http://127.0.0.1:" + std::to_string(faults_.port())).c_str());
    // An exclusion list of the machine could send the request past the proxy, so both spellings
    // are cleared.
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    auto reader = internet::UrlReader::Open(u"http://banner.printer-maker.invalid/ink");
    ASSERT_NE(reader, nullptr);
    std::string got;
    EXPECT_TRUE(ReadAll(*reader, 1024, got));
    EXPECT_EQ(got, "through the proxy");
    ASSERT_FALSE(faults_.RequestLines().empty());
    EXPECT_EQ(faults_.RequestLines().back(), "GET http://banner.printer-maker.invalid/ink HTTP/1.1");
}

// no_proxy sends the hosts it names (and its "*" every host) past the proxy of the
// environment; the connected state's PROXY flag follows the same reading.
TEST_F(InternetTest, NoProxyHostsAreReachedDirectly) {
    pages_.Serve("/banner", {200, "text/html", "direct"});
    // Both servers answer the same address with different bodies, so the body tells which way the
    // request went.
    faults_.On(pages_.Url("/banner"), ScriptedServer::Http(200, "through the proxy"));
    // The value has no scheme in front; a bare host and port is accepted as an HTTP proxy.
    ScopedEnv proxy("http_proxy", ("127.0.0.1:" + std::to_string(faults_.port())).c_str());
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("online", "1"));
    struct Case {
        const char* noProxy;
        const char* body;
        internet::DWORD flags;
    } cases[] = {
        {"", "through the proxy", internet::INTERNET_CONNECTION_LAN | internet::INTERNET_CONNECTION_PROXY},
        {"printer-maker.invalid", "through the proxy",
         internet::INTERNET_CONNECTION_LAN | internet::INTERNET_CONNECTION_PROXY},
        {"printer-maker.invalid, 127.0.0.1", "direct",
         internet::INTERNET_CONNECTION_LAN | internet::INTERNET_CONNECTION_PROXY},
        {"*", "direct", internet::INTERNET_CONNECTION_LAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noProxy);
        // Ends with each turn of the loop, so no case sees the list of the one before.
        ScopedEnv noProxy("no_proxy", c.noProxy);
        auto reader = internet::UrlReader::Open(FromUtf8(pages_.Url("/banner")));
        ASSERT_NE(reader, nullptr);
        std::string got;
        EXPECT_TRUE(ReadAll(*reader, 1024, got));
        EXPECT_EQ(got, c.body);
        internet::DWORD flags = 0;
        EXPECT_TRUE(internet::IsConnected(&flags));
        EXPECT_EQ(flags, c.flags);
    }
}

// The proxy a request of each scheme gets from the environment, as curl reads it: the
// scheme's own variable (lower case first), else all_proxy; no_proxy names hosts and their
// subdomains.
TEST(EnvironmentProxies, EachSchemeGetsItsProxyAsCurlReadsTheVariables) {
    // Each case names the only proxy variables that are set. Upper-case HTTP_PROXY is ignored, as
    // in curl, because a CGI server fills it from a request header; HTTPS_PROXY and ALL_PROXY do
    // count. socks5h is handed on as socks5, the name GLib knows. An entry printer-maker.example
    // also covers banner.printer-maker.example.
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* url;
        const char* proxy;  // what the resolver answers first
    } cases[] = {
        {{}, "http://printer-maker.example/", "direct://"},
        {{{"http_proxy", "proxy.example:3128"}}, "http://printer-maker.example/", "http://proxy.example:3128"},
        {{{"http_proxy", "proxy.example:3128"}}, "https://printer-maker.example/", "direct://"},
        {{{"HTTP_PROXY", "http://outside.example:80"}}, "http://printer-maker.example/", "direct://"},
        {{{"HTTPS_PROXY", "http://upper.example:8080"}}, "https://printer-maker.example/", "http://upper.example:8080"},
        {{{"https_proxy", "http://lower.example:8080"}, {"HTTPS_PROXY", "http://upper.example:8080"}},
         "https://printer-maker.example/", "http://lower.example:8080"},
        {{{"ALL_PROXY", "socks5h://socks.example:1080"}}, "https://printer-maker.example/", "socks5://socks.example:1080"},
        {{{"all_proxy", "http://all.example:1"}, {"http_proxy", "http://web.example:2"}}, "http://printer-maker.example/",
         "http://web.example:2"},
        {{{"http_proxy", "http://web.example:2"}, {"no_proxy", "localhost, printer-maker.example"}},
         "http://banner.printer-maker.example/", "direct://"},
        {{{"http_proxy", "http://web.example:2"}, {"NO_PROXY", "other.example"}}, "http://printer-maker.example/",
         "http://web.example:2"},
    };
    // All the spellings are cleared for each case, so a proxy configured on the machine cannot
    // change an answer.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY",  "no_proxy",   "NO_PROXY"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.proxy);
        // Held by pointer, because a growing vector would copy the objects and destroy the old
        // ones, and each destructor would put its variable back too early.
        std::vector<std::unique_ptr<ScopedEnv>> unset;
        for (const char* name : names) unset.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        // Declared after the clearing objects and so destroyed before them: first the variables of
        // the case go, then the machine's own values return.
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const auto& [name, value] : c.environment) set.push_back(std::make_unique<ScopedEnv>(name, value));
        // The variables are read here, so this has to come after they are set.
        GProxyResolver* resolver = internet::NewProxyResolver(internet::ReadEnvironmentProxies());
        // Returns a null-terminated list in order of preference, which the caller frees, or null
        // on failure.
        char** proxies = g_proxy_resolver_lookup(resolver, c.url, nullptr, nullptr);
        ASSERT_NE(proxies, nullptr);
        EXPECT_STREQ(proxies[0], c.proxy);
        g_strfreev(proxies);
        g_object_unref(resolver);
    }
}

class DownloadTest : public InternetTest {
protected:
    // Creates the folder if needed and may be called repeatedly. DownloadToFile makes no folders
    // itself, so tests take their target from here.
    fs::path Folder() {
        const fs::path folder = sandbox_.Path("ProgramData/VORNAK/QVM3/Ink Jet 100");
        fs::create_directories(folder);
        return folder;
    }
};

TEST_F(DownloadTest, AWholeResponseReplacesTheFile) {
    const fs::path target = Folder() / "default.htm";
    sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Ink Jet 100/default.htm", "old page");
    pages_.Serve("/banner", {200, "text/html", "<html>new page</html>"});
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/banner")), target), internet::S_OK);
    EXPECT_EQ(ReadFile(target), "<html>new page</html>");
    // The exact list also proves that the part file has been renamed or removed.
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{"default.htm"});
}

TEST_F(DownloadTest, ADownloadBrokenHalfWayLeavesThePreviousFileAndNoPartialOne) {
    ScriptedServer::Reply reply = ScriptedServer::Http(200, Pattern(200000));
    // Half of headers and body together, so the break falls well inside the body, after the
    // download has begun to write.
    reply.dropAfter = reply.bytes.size() / 2;
    faults_.On("/broken", reply);

    const fs::path fresh = Folder() / "logo.png";
    std::string error;
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(faults_.Url("/broken")), fresh, {}, &error),
              internet::INET_E_DOWNLOAD_FAILURE);
    EXPECT_NE(error, "");
    // With no earlier file the folder must end up empty: neither the target nor a hidden part file
    // remains.
    EXPECT_TRUE(FilesIn(Folder()).empty());

    const fs::path existing = sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Ink Jet 100/default.htm", "kept");
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(faults_.Url("/broken")), existing), internet::INET_E_DOWNLOAD_FAILURE);
    // The old content survives because the target is replaced only once the whole body is there.
    EXPECT_EQ(ReadFile(existing), "kept");
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{"default.htm"});
}

TEST_F(DownloadTest, FailuresGiveTheirOwnResultAndNoFile) {
    pages_.Serve("/missing", {404, "text/html", "<html>404</html>"});
    pages_.Serve("/error", {500, "text/html", "<html>500</html>"});
    ScriptedServer::Reply stall = ScriptedServer::Http(200, "never");
    // The body "never" has five bytes, so only the headers are sent. The download gets a good
    // status and then waits for a body that does not come.
    stall.dropAfter = stall.bytes.size() - 5;
    stall.stallAfterwards = true;
    faults_.On("/stall", stall);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    // The result tells the causes apart: 404 and a local file that is not there both give "not
    // found", while 500 gives the general failure. Silence and a refused connection have codes of
    // their own, and an unsupported or absent scheme is an invalid address.
    struct Case {
        std::string url;
        internet::HRESULT result;
    } cases[] = {
        {pages_.Url("/missing"), internet::INET_E_OBJECT_NOT_FOUND},
        {pages_.Url("/error"), internet::INET_E_DOWNLOAD_FAILURE},
        {faults_.Url("/stall"), internet::INET_E_CONNECTION_TIMEOUT},
        {refused, internet::INET_E_CANNOT_CONNECT},
        {"gopher://127.0.0.1/x", internet::INET_E_INVALID_URL},
        {"no scheme at all", internet::INET_E_INVALID_URL},
        {"file://" + sandbox_.Path("nowhere.htm").string(), internet::INET_E_OBJECT_NOT_FOUND},
        {"", internet::E_INVALIDARG},
    };
    const fs::path target = Folder() / "default.htm";
    for (const auto& c : cases) {
        EXPECT_EQ(internet::DownloadToFile(FromUtf8(c.url), target, Quick()), c.result) << c.url;
        // The error pages of 404 and 500 have bodies too; an empty folder shows that these were
        // not saved as the download.
        EXPECT_TRUE(FilesIn(Folder()).empty()) << c.url;
    }
}

// Redirects in relative and absolute form are followed, ten in a row at most; one to
// another scheme fails as an invalid address, whatever the scheme.
TEST_F(DownloadTest, RedirectsEndAfterTenAndNeverLeaveTheWeb) {
    pages_.Serve("/end", {200, "text/html", "arrived"});
    // /hop/0 -> /hop/1 -> ... -> /hop/10 -> /end, alternately relative and absolute.
    for (int i = 0; i <= 10; ++i) {
        // An even step answers with a full address, an odd one with a bare number, which is
        // resolved against the current folder: /hop/3 answering "4" leads to /hop/4.
        const std::string next = i == 10 ? "/end" : i % 2 ? std::to_string(i + 1) : pages_.Url("/hop/" + std::to_string(i + 1));
        pages_.Serve("/hop/" + std::to_string(i), {302, "text/html", "", {{"Location", next}}});
    }
    pages_.Serve("/to-file", {301, "text/html", "", {{"Location", "file:///etc/hostname"}}});
    pages_.Serve("/to-ftp", {307, "text/html", "", {{"Location", "ftp://127.0.0.1/x"}}});
    // Starting at /hop/1, the steps 1 to 10 each redirect once, which makes ten and is allowed.
    // Starting at /hop/0 adds an eleventh, and that fails.
    struct Case {
        std::string url;
        internet::HRESULT result;
    } cases[] = {
        {pages_.Url("/hop/1"), internet::S_OK},  // ten redirects
        {pages_.Url("/hop/0"), internet::INET_E_DOWNLOAD_FAILURE},  // eleven
        {pages_.Url("/to-file"), internet::INET_E_INVALID_URL},
        {pages_.Url("/to-ftp"), internet::INET_E_INVALID_URL},
    };
    const fs::path target = Folder() / "default.htm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The successful case leaves its file behind, which would spoil the empty-folder check of
        // the next one. Removing a file that is not there is no error.
        fs::remove(target);
        std::string error;
        EXPECT_EQ(internet::DownloadToFile(FromUtf8(c.url), target, Quick(), &error), c.result) << error;
        if (c.result == internet::S_OK) {
            EXPECT_EQ(ReadFile(target), "arrived");
        } else {
            EXPECT_TRUE(FilesIn(Folder()).empty());
        }
    }
}

// https goes through GLib's TLS, and a certificate no trusted authority signed fails the
// download before any request is sent: checking is never turned off.
TEST_F(DownloadTest, AnHttpsServerWithAnUntrustedCertificateIsRefused) {
    // Counts the requests that get as far as the handler; atomic, since the server may call it
    // from a thread of its own.
    std::atomic<int> requests{0};
    inkpopup::simulator::LoopbackHttpServer tls(
        [&requests](const inkpopup::simulator::HttpRequest&) {
            ++requests;
            return inkpopup::simulator::HttpResponse{200, "text/html", "secret page", {}};
        },
        0, inkpopup::testing::kUntrustedCertificatePem);
    const std::string url = tls.Url("/banner");
    ASSERT_TRUE(url.starts_with("https://"));
    std::string error;
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(url), Folder() / "default.htm", Quick(), &error,
                                       internet::Schemes::WebOnly),
              internet::INET_E_DOWNLOAD_FAILURE);
    // Lower-cased first, so the check does not depend on how the TLS library capitalises its
    // message.
    EXPECT_NE(inkpopup::text::ToLower(FromUtf8(error)).find(u"certificate"), std::u16string::npos) << error;
    EXPECT_TRUE(FilesIn(Folder()).empty());
    EXPECT_EQ(internet::UrlReader::Open(FromUtf8(url), Quick(), &error), nullptr);
    // Zero after both attempts shows that the handshake was broken off before a path or header was
    // sent, for the reader as well as for the download.
    EXPECT_EQ(requests.load(), 0);
}

// A download limited to web addresses copies no local file, whatever form its address
// takes, and still fetches from the web.
TEST_F(DownloadTest, WebOnlyDownloadsRefuseLocalFiles) {
    const fs::path secret = sandbox_.WriteFile("home/secret.txt", "local secret");
    pages_.Serve("/banner", {200, "text/html", "<html>web page</html>"});
    const fs::path target = Folder() / "copy.htm";
    for (const std::string& url : {"file://" + secret.string(), "FILE://" + secret.string(), "file:" + secret.string(),
                                   "file://localhost" + secret.string()}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(internet::DownloadToFile(FromUtf8(url), target, Quick(), nullptr, internet::Schemes::WebOnly),
                  internet::INET_E_INVALID_URL);
        EXPECT_TRUE(FilesIn(Folder()).empty());
    }
    // The same limit must still let a web address through, or refusing everything would pass the
    // test.
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/banner")), target, Quick(), nullptr,
                                       internet::Schemes::WebOnly),
              internet::S_OK);
    EXPECT_EQ(ReadFile(target), "<html>web page</html>");
    // Without the limit a file address is read as before.
    EXPECT_EQ(internet::DownloadToFile(FromUtf8("file://" + secret.string()), target), internet::S_OK);
    EXPECT_EQ(ReadFile(target), "local secret");
}

// A limit on the body's length: a response that announces more is refused, one that sends
// more without saying so is ended at the limit; the content check decides last. None of
// them leaves a file.
TEST_F(DownloadTest, ABodyOverItsLimitOrRefusedByItsCheckIsNotKept) {
    pages_.Serve("/announced", {200, "image/png", Pattern(5000)});
    ScriptedServer::Reply unannounced;
    // Has no Content-Length, so the end of the body is the closing of the connection and the size
    // is unknown until the bytes have been counted.
    unannounced.bytes = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + Pattern(5000);
    faults_.On("/unannounced", unannounced);
    pages_.Serve("/small", {200, "image/png", Pattern(1000)});
    const fs::path target = Folder() / "a.png";
    internet::DownloadLimits limits;
    // The bodies of 5000 bytes lie above this limit, the one of 1000 below it, so /small gets as
    // far as the content check.
    limits.maxBytes = 4096;
    for (const std::string& url : {pages_.Url("/announced"), faults_.Url("/unannounced")}) {
        SCOPED_TRACE(url);
        std::string error;
        EXPECT_EQ(internet::DownloadToFile(FromUtf8(url), target, Quick(), &error, internet::Schemes::WebOnly, limits),
                  internet::INET_E_DOWNLOAD_FAILURE);
        // Both ways of going over the limit give the same text, so the caller need not know
        // whether the server announced the length.
        EXPECT_EQ(error, "larger than 4096 bytes");
        EXPECT_TRUE(FilesIn(Folder()).empty());
    }
    std::string checked;
    // Receives the path of the finished body while it is still the part file. It has to be read
    // inside the callback, as the file is deleted once false is returned.
    limits.accept = [&checked](const fs::path& body) {
        checked = ReadFile(body);
        return false;
    };
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/small")), target, Quick(), nullptr,
                                       internet::Schemes::WebOnly, limits),
              internet::INET_E_DOWNLOAD_FAILURE);
    EXPECT_EQ(checked, Pattern(1000));  // the whole body, before it got the target's name
    EXPECT_TRUE(FilesIn(Folder()).empty());
    // Only the check is exchanged and the byte limit stays in force, so the earlier refusal came
    // from the check alone.
    limits.accept = [](const fs::path&) { return true; };
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/small")), target, Quick(), nullptr,
                                       internet::Schemes::WebOnly, limits),
              internet::S_OK);
    EXPECT_EQ(ReadFile(target), Pattern(1000));
}

// A download whose server has stopped sending is abandoned from another thread long
// before its own time limits would end it: E_ABORT, the previous file kept, no part left.
TEST_F(DownloadTest, AnAbandonedDownloadEndsAndLeavesNothing) {
    ScriptedServer::Reply stall = ScriptedServer::Http(200, Pattern(100000));
    stall.dropAfter = stall.bytes.size() / 2;
    stall.stallAfterwards = true;
    faults_.On("/stall", stall);
    const fs::path target = sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Ink Jet 100/default.htm", "kept");
    // Shared with the download thread through the pointer in limits, so it has to outlive the
    // download; the join below makes sure of that.
    std::atomic<bool> abandon{false};
    internet::DownloadLimits limits;
    limits.abandon = &abandon;
    // Starts as a value other than the expected one, so a result that was never written cannot
    // pass.
    internet::HRESULT result = internet::S_OK;
    std::thread download([&] {
        // Uses the default time limits instead of Quick(), whose one-second stall limit could end
        // the download before the flag does.
        result = internet::DownloadToFile(FromUtf8(faults_.Url("/stall")), target, {}, nullptr,
                                          internet::Schemes::WebOnly, limits);
    });
    // Under way: its part file is there (and held).
    for (int i = 0; i < 200 && FilesIn(Folder()).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The kept default.htm and the part file next to it. The wait before this lasts two seconds at
    // most.
    EXPECT_EQ(FilesIn(Folder()).size(), 2u);
    abandon = true;
    // Only after the join may result be read, since the other thread writes it without a lock.
    download.join();
    EXPECT_EQ(result, internet::E_ABORT);
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{"default.htm"});
    // Abandoned before it starts: nothing is asked of the server.
    const size_t asked = faults_.RequestLines().size();
    // The flag is still set from before, so this call returns without making a connection.
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(faults_.Url("/stall")), target, {}, nullptr, internet::Schemes::WebOnly,
                                       limits),
              internet::E_ABORT);
    EXPECT_EQ(faults_.RequestLines().size(), asked);
}

// A process killed in the middle of a download leaves its part file; the sweep removes it
// (and those below the folder) but not the part file of a download still under way, nor
// files that only look alike.
TEST_F(DownloadTest, TheSweepRemovesThePartFilesOfKilledDownloadsOnly) {
    ScriptedServer::Reply stall = ScriptedServer::Http(200, Pattern(100000));
    stall.dropAfter = stall.bytes.size() / 2;
    stall.stallAfterwards = true;
    faults_.On("/stall", stall);
    // The killed download writes one level down, so the sweep of the parent folder has to descend
    // to find its file.
    const fs::path below = Folder() / "img";
    fs::create_directories(below);
    const std::string url = faults_.Url("/stall");
    std::vector<std::string> args{INTERNET_DOWNLOAD_HELPER, url, (below / "a.png").string()};
    std::vector<std::string> environment = inkpopup::testing::ChildEnvironment({});
    pid_t child = -1;
    // A real process is needed here: a thread cannot be killed alone, and a download ended by its
    // flag would clean up after itself.
    ASSERT_EQ(posix_spawn(&child, INTERNET_DOWNLOAD_HELPER, nullptr, nullptr,
                          inkpopup::testing::ExecArray(args).data(), inkpopup::testing::ExecArray(environment).data()),
              0);
    // The part file shows that the child is in the middle of its download; killing it earlier
    // would leave nothing to sweep. The wait is five seconds at most.
    for (int i = 0; i < 500 && FilesIn(below).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(FilesIn(below).size(), 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string leftover = FilesIn(below).front();
    // A part file is named with a dot, the target's name, a middle piece and ".part". The
    // look-alikes each miss something: the leading dot, the middle piece, or a middle piece of the
    // right form.
    EXPECT_TRUE(leftover.starts_with(".a.png.") && leftover.ends_with(".part")) << leftover;

    // Look-alikes stay.
    for (const char* name : {"a.part", ".a.png.part", "notes.txt", ".a.png.abc.part"})
        sandbox_.WriteFile("ProgramData/VORNAK/QVM3/Ink Jet 100/" + std::string(name), "x");
    std::atomic<bool> abandon{false};
    internet::DownloadLimits limits;
    limits.abandon = &abandon;
    // Counted before the live download starts: it makes its part file at once.
    const size_t before = FilesIn(Folder()).size();
    // Runs in this process with the default limits, so it still holds its part file while the
    // sweep works.
    std::thread live([&] {
        internet::DownloadToFile(FromUtf8(url), Folder() / "default.htm", {}, nullptr, internet::Schemes::WebOnly, limits);
    });
    for (int i = 0; i < 500 && FilesIn(Folder()).size() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> withLive = FilesIn(Folder());
    // There are five names before, the folder img and the four look-alikes, so the sixth is the
    // live part file. Without it the sweep would have nothing to spare.
    ASSERT_EQ(withLive.size(), before + 1);

    internet::RemoveAbandonedDownloads(Folder());
    // The leftover below is gone, but the folder img itself stays, as the next comparison shows.
    EXPECT_TRUE(FilesIn(below).empty());
    EXPECT_EQ(FilesIn(Folder()), withLive);  // the live download's part file stays
    // Set only after the checks: the live download deletes its own part file when it stops, which
    // would hide a wrong removal by the sweep.
    abandon = true;
    live.join();
    // No default.htm appears, as the live download was abandoned and had no earlier file to keep.
    EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{".a.png.abc.part", ".a.png.part", "a.part", "img", "notes.txt"}));
}

TEST_F(DownloadTest, AFolderThatDoesNotExistCannotReceiveTheFile) {
    pages_.Serve("/banner", {200, "text/html", "page"});
    // The missing folders are not created. This is a general failure, while an empty target path
    // counts as a wrong argument.
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/banner")), sandbox_.root() / "no/such/folder/x.htm"),
              internet::E_FAIL);
    EXPECT_EQ(internet::DownloadToFile(FromUtf8(pages_.Url("/banner")), fs::path()), internet::E_INVALIDARG);
}

}  // namespace
