// The shared loopback HTTP server, spoken to over plain sockets so the tests see exactly
// what goes over the wire.
#include "simulator/http_server/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {
namespace {

using simulator::HttpRequest;
using simulator::HttpResponse;
using simulator::LoopbackHttpServer;

// A client socket connected to the server.
class Client {
public:
    explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // An exception is used because gtest's fatal assertions return from the function and
        // cannot stand in a constructor.
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~Client() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns sending to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Everything until the server closes the connection.
    std::string ReadToEnd() {
        // The loop ends when recv returns 0 or an error, so it blocks for as long as the server
        // keeps the connection open. Requests read this way ask for closing, use HTTP/1.0 or are
        // cut off by the server's end.
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
        return all;
    }
    // Reads until `marker` has arrived (or the connection ends).
    std::string ReadUntil(const std::string& marker) {
        std::string all;
        char buffer[4096];
        // The whole text is searched after each read, so a marker split over two reads is still
        // found. Bytes that arrived behind the marker are returned as well.
        while (all.find(marker) == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int fd_;
};

std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    // An answer without the blank line gives the same empty string as one with an empty body, so
    // an empty result says nothing by itself about the headers.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class LoopbackHttpServerTest : public SandboxTest {
protected:
    std::vector<HttpRequest> Seen() {
        // The handler runs on a server thread while the test waits on its socket, hence the lock
        // and the copy handed out.
        std::lock_guard lock(mutex_);
        return seen_;
    }
    LoopbackHttpServer::Handler Recording(HttpResponse response) {
        // The response is copied in because the handler outlives this call. It also holds the
        // fixture, so a server has to be gone before the fixture is; the tests keep theirs as
        // locals.
        return [this, response](const HttpRequest& request) {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
            return response;
        };
    }

    std::mutex mutex_;
    std::vector<HttpRequest> seen_;
};

TEST_F(LoopbackHttpServerTest, TheHandlerSeesTheRequestAsSentAndItsAnswerGoesBack) {
    LoopbackHttpServer server(Recording({201, "text/plain", "made", {{"Location", "/made/1"}}}));
    Client client(server.Port());
    // Content-Length is the size of "hello". An HTTP/1.1 connection stays open by default, so
    // without the Connection field ReadToEnd would not return.
    client.Send("POST /a%20b/c?x=1&y=%3D HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                "Connection: close\r\n\r\nhello");
    const std::string answer = client.ReadToEnd();
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(answer.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nLocation: /made/1\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << answer;
    EXPECT_EQ(Body(answer), "made");
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/a%20b/c?x=1&y=%3D");
    // Only the path is decoded; target and query keep their percent signs.
    EXPECT_EQ(seen[0].path, "/a b/c");
    EXPECT_EQ(seen[0].query, "x=1&y=%3D");
    EXPECT_EQ(seen[0].body, "hello");
    EXPECT_FALSE(seen[0].http10);
    EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.Port()) + "/x");
}

// The path comes decoded and the target in normal form: a '?' or '%' sent encoded stays in
// the path, dot segments are resolved, the query stays as sent.
TEST_F(LoopbackHttpServerTest, TargetsAreNormalizedAndPathsDecoded) {
    struct Case {
        const char* sent;
        const char* path;
        const char* target;
    } cases[] = {
        {"/a%3Fb?c=%3F", "/a?b", "/a%3Fb?c=%3F"},
        {"/a%2541", "/a%41", "/a%2541"},
        {"/x/../y/./z", "/y/z", "/y/z"},
        {"/%C3%A4~", "/\xC3\xA4~", "/%C3%A4~"},
        {"/banner/x?/../..", "/banner/x", "/banner/x?/../.."},
    };
    LoopbackHttpServer server(Recording({}));
    // The clients run one after another, so the recorded requests line up with the cases by index.
    // Decoding happens once: %2541 becomes %41 and not A. In the last case the dots stand behind
    // the question mark and are left alone as query text.
    for (const Case& c : cases) {
        Client client(server.Port());
        client.Send(std::string("GET ") + c.sent + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(client.ReadToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.sent;
    }
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].path, cases[i].path) << cases[i].sent;
        EXPECT_EQ(seen[i].target, cases[i].target) << cases[i].sent;
    }
}

// HTTP/1.0 lets a client leave out the Host field; path and query still come apart.
TEST_F(LoopbackHttpServerTest, AnHttp10RequestWithoutHostKeepsPathAndQueryApart) {
    LoopbackHttpServer server(Recording({}));
    Client client(server.Port());
    // No Connection field is needed: the server closes after answering an HTTP/1.0 request, and it
    // answers with the same version.
    client.Send("GET /banner?code=29&model=PX-100 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.ReadToEnd().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/banner");
    EXPECT_EQ(seen[0].query, "code=29&model=PX-100");
    EXPECT_EQ(seen[0].target, "/banner?code=29&model=PX-100");
    EXPECT_TRUE(seen[0].http10);
}

TEST_F(LoopbackHttpServerTest, HeadGetsTheHeadersOfTheAnswerButNoBody) {
    LoopbackHttpServer server(Recording({200, "text/html", "<html>page</html>", {}}));
    Client client(server.Port());
    client.Send("HEAD /page HTTP/1.0\r\n\r\n");
    const std::string answer = client.ReadToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    // 17 is the length of the page that a GET would have received: 6 + 4 + 7 characters.
    EXPECT_NE(answer.find("\r\nContent-Length: 17\r\n"), std::string::npos) << answer;
    EXPECT_EQ(Body(answer), "");
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_TRUE(Seen()[0].http10);
}

TEST_F(LoopbackHttpServerTest, AFailingHandlerIsTheClientsServerErrorAndTheServerGoesOn) {
    std::atomic<int> calls{0};
    LoopbackHttpServer server([&](const HttpRequest&) -> HttpResponse {
        // Only the first call throws. The counter is atomic because it is raised on a server
        // thread and read by the test.
        if (calls++ == 0) throw std::runtime_error("no page today");
        return {200, "text/plain", "fine", {}};
    });
    for (const char* expected : {"HTTP/1.1 500 ", "HTTP/1.1 200 "}) {
        Client client(server.Port());
        client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const std::string answer = client.ReadToEnd();
        EXPECT_EQ(answer.rfind(expected, 0), 0u) << answer;
    }
    // Two requests, two calls: the failed one is not tried again.
    EXPECT_EQ(calls.load(), 2);
}

// Stopping does not wait for clients: a kept-alive connection and one whose request is
// still half sent are both closed, and the handler is not called again.
TEST_F(LoopbackHttpServerTest, StoppingClosesOpenConnections) {
    // Held by pointer so that the server can be destroyed while both clients are still connected.
    auto server = std::make_unique<LoopbackHttpServer>(Recording({200, "text/plain", "one", {}}));
    Client keptAlive(server->Port());
    keptAlive.Send("GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The answer has to be read up to its end here, or its rest would turn up in the final read,
    // which must be empty.
    EXPECT_NE(keptAlive.ReadUntil("one"), "");
    Client halfSent(server->Port());
    halfSent.Send("GET /second HTTP/1.1\r\nHost: 127.0.");
    server.reset();
    // These reads would hang if stopping left either connection open.
    EXPECT_EQ(keptAlive.ReadToEnd(), "");
    EXPECT_EQ(halfSent.ReadToEnd(), "");
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].target, "/first");
}

TEST_F(LoopbackHttpServerTest, ATakenPortIsRefusedWithTheAddress) {
    LoopbackHttpServer first(Recording({}));
    try {
        // The constructor must throw, so the failure line below it is reached only if the port was
        // shared.
        LoopbackHttpServer second(Recording({}), first.Port());
        ADD_FAILURE() << "a second server took port " << first.Port();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace inkpopup::testing
