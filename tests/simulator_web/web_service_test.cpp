// The maker's web service stand-in on a free port, fetched with the module's own
// downloads: page source, file download and URL reading.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/simple_browser.h"
#include "platform/internet/internet.h"
#include "platform/text/text.h"
#include "simulator/web_service/web_service.h"
#include "tests/support/sandbox.h"

// POSIX leaves this declaration to the program; posix_spawn further down hands the environment on
// to the child.
extern char** environ;

namespace inkpopup::testing {
namespace {

namespace fs = std::filesystem;
namespace internet = platform::internet;
using browser::CSimpleBrowser;
using simulator::WebService;

// What the printer library asks for: base?code=N&option=...&model=...&port=...
std::string Query(int code, const std::string& rest = "") {
    // The extra text goes in behind the code and brings its own ampersand: Query(7,
    // "&option=ACCEPT") gives /banner?code=7&option=ACCEPT&model=PX-100&port=USB001.
    return "/banner?code=" + std::to_string(code) + rest + "&model=PX-100&port=USB001";
}

class WebServiceTest : public SandboxTest {
protected:
    std::string Source(const std::string& target) {
        return text::ToUtf8(CSimpleBrowser::GetHtmlSource(text::FromUtf8(service_.Url(target))));
    }
    long Status(const std::string& target) {
        auto reader = internet::UrlReader::Open(text::FromUtf8(service_.Url(target)));
        // The -1 stands for a connection that gave no reader, which no HTTP status can be confused
        // with.
        return reader ? reader->HttpStatus() : -1;
    }
    // Plain searching, no regular expression: clients call it side by side, and compiling
    // expressions on several threads at once races in the library's character tables.
    static std::string Title(const std::string& page) {
        const std::string open = "<title>";
        const size_t start = page.find(open);
        if (start == std::string::npos) return "(none)";
        const size_t end = page.find("</title>", start + open.size());
        if (end == std::string::npos) return "(none)";
        const std::string title = page.substr(start + open.size(), end - start - open.size());
        // A title with an opening bracket in it contains markup or was closed too late, so it
        // counts as no title.
        return title.find('<') == std::string::npos ? title : "(none)";
    }
    // The page's comments as the browser host reads them, delimiters trimmed.
    static std::set<std::string> Comments(const std::string& page) {
        std::set<std::string> out;
        // The class [\s\S] also matches line breaks, which a dot does not. The lazy star stops at
        // the first end mark; a greedy one would swallow everything between the first and the last
        // comment.
        const std::regex comment("<!--[\\s\\S]*?-->");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), comment); it != std::sregex_iterator(); ++it)
            out.insert(text::ToUtf8(CSimpleBrowser::TrimCommentMarks(text::FromUtf8(it->str()))));
        return out;
    }

    // The fixture is built anew for each test, so the list of requests starts out empty.
    WebService service_;
};

TEST_F(WebServiceTest, PagesByTheirCode) {
    struct Case {
        std::string target;
        long status;
        const char* title;
    } cases[] = {
        {Query(7, "&option=ACCEPT"), 200, "Low Ink Reminder banner"},
        {Query(7), 200, "Low Ink Reminder banner"},
        {Query(2, "&option=CLK%3D2"), 200, "Vornak Ink Shop"},
        {Query(18, "&option=CLK%3D4"), 200, "Vornak Ink Shop"},
        {Query(38), 200, "Vornak Ink Shop (mobile)"},
        {Query(29), 200, "Waste Pad Banner"},
        {Query(65, "&option=WIP%3D3"), 200, "Waste Pad Banner"},
        {Query(8), 404, "Not found"},
        {"/banner", 404, "Not found"},
        {"/banner?code=seven", 404, "Not found"},
        {Query(7, "&variant=unknown"), 404, "Not found"},
        {"/elsewhere?code=7", 404, "Not found"},
    };
    // Every target is fetched twice, once for its status and once for its text. The 404 cases have
    // a title too, so the page source is returned for an error answer as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Status(c.target), c.status);
        EXPECT_EQ(Title(Source(c.target)), c.title);
    }
    // The maintenance dialog's check looks for the title element exactly as written here.
    EXPECT_NE(Source(Query(29)).find("<title>Waste Pad Banner</title>"), std::string::npos);
    // The option was sent as WIP%3D3; the equals sign is encoded to stay part of the value, and
    // the page shows it decoded.
    EXPECT_NE(Source(Query(65, "&option=WIP%3D3")).find("Pad reading: WIP=3"), std::string::npos);
    EXPECT_NE(Source(Query(18, "&option=CLK%3D4")).find("from the banner"), std::string::npos);
    // The log keeps the target as it was sent, here that of the first case's status request.
    EXPECT_EQ(service_.Requested().front(), Query(7, "&option=ACCEPT"));
}

TEST_F(WebServiceTest, MarkerAndAlirCommentsByVariant) {
    struct Case {
        const char* variant;
        std::set<std::string> comments;
    } cases[] = {
        {"normal", {"BuyVornakInk2"}},
        {"expired", {"BuyVornakInk2"}},
        {"promotion", {"VornakPromotion"}},
        {"alir", {"BuyVornakInk2", "Advanced Low Ink Reminder", "ALIRW=\"640\"", "ALIRH=\"420\""}},
        {"alir-max", {"BuyVornakInk2", "Advanced Low Ink Reminder", "ALIRW=\"640\"", "ALIRH=\"420\"", "ALIRMAXIMIZE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string page = Source(Query(7, std::string("&variant=") + c.variant));
        // The whole set is compared, so a comment too many fails as well as one missing. The
        // expired page has the same comments as the normal one; what differs is its date, which
        // another test reads.
        EXPECT_EQ(Comments(page), c.comments);
        EXPECT_EQ(Title(page), "Low Ink Reminder banner");
    }
    EXPECT_EQ(Title(Source(Query(7, "&variant=wrong-title"))), "Vornak Service Portal");
    EXPECT_EQ(Title(Source(Query(7, "&variant=portal-xhtml"))), "Vornak Service Portal");

    // The service-wide variant applies when the query names none.
    WebService promotion(simulator::WebServiceOptions{0, simulator::BannerVariant::Promotion, 30});
    const std::string page =
        text::ToUtf8(CSimpleBrowser::GetHtmlSource(text::FromUtf8(promotion.Url(Query(7, "&option=ACCEPT")))));
    EXPECT_EQ(Comments(page), std::set<std::string>{"VornakPromotion"});
}

TEST_F(WebServiceTest, ThePageCacheReadsTheExpiryDate) {
    struct Case {
        const char* variant;
        int expired;
    } cases[] = {{"normal", 0}, {"alir", 0}, {"expired", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const fs::path file = sandbox_.Path(std::string("cache/") + c.variant + ".htm");
        ASSERT_EQ(internet::DownloadToFile(text::FromUtf8(service_.Url(Query(7, std::string("&variant=") + c.variant))),
                                           file),
                  internet::S_OK);
        // Starting at -1 shows that the flag was set by the call, so a 0 for expired comes from a
        // date that was found and not from a page without one.
        browser::BOOL hasDate = -1;
        EXPECT_EQ(CSimpleBrowser::IsCachedPageExpired(text::FromUtf8(file.string()), &hasDate), c.expired);
        EXPECT_EQ(hasDate, 1);
    }
    // Days ahead across the ends of months and years, leap days included.
    EXPECT_EQ(simulator::ExpiryText({2026, 12, 22}, 30), "2027/01/21");
    EXPECT_EQ(simulator::ExpiryText({2024, 2, 28}, 1), "2024/02/29");
    EXPECT_EQ(simulator::ExpiryText({2027, 1, 1}, -1), "2026/12/31");
}

TEST_F(WebServiceTest, TheBannersPicturesCanBeSaved) {
    const std::string page = Source(Query(7));
    const std::regex image("<img src=\"([^\"]+)\"");
    std::vector<std::string> sources;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), image); it != std::sregex_iterator(); ++it)
        sources.push_back((*it)[1].str());
    // Without this check a page with no pictures would skip the loop and pass.
    ASSERT_FALSE(sources.empty());
    for (const std::string& src : sources) {
        SCOPED_TRACE(src);
        const fs::path file = sandbox_.Path("images/" + fs::path(src).filename().string());
        // The page names its pictures relative to the root, so the slash is added here.
        ASSERT_EQ(internet::DownloadToFile(text::FromUtf8(service_.Url("/" + src)), file), internet::S_OK);
        // These 8 bytes are the signature that starts every PNG file, so an error page saved under
        // the picture's name would be noticed.
        EXPECT_EQ(ReadFile(file).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
}

TEST_F(WebServiceTest, RequestTextIsEscapedInThePage) {
    // Decoded, the model is a script tag, an ampersand, a quoted x and the letter ä. The two bytes
    // C3 A4 form one character, U+00E4, and are written as the single reference &#228; and not as
    // two.
    const std::string page = Source("/banner?code=7&model=%3Cscript%3E%26%22x%22%C3%A4&port=USB001");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;&amp;&quot;x&quot;&#228;"), std::string::npos) << page;
}

// A client that stalls half way through its request holds nobody else up.
TEST_F(WebServiceTest, ConnectionsAreServedSideBySide) {
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(service_.Port());
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The blank line that ends the headers is missing, so the server has to go on waiting for this
    // client.
    const std::string request = "GET " + Query(29) + " HTTP/1.0\r\n";
    ASSERT_EQ(::send(stalled, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

    // The size is fixed before any thread starts, and each thread writes only its own element, so
    // no lock is needed.
    std::vector<std::string> titles(8);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < titles.size(); ++i)
        clients.emplace_back([&, i] { titles[i] = Title(Source(Query(i % 2 ? 7 : 2))); });
    // The titles may be read only after all threads have ended. If the stalled client held up the
    // service, these joins would not return.
    for (auto& t : clients) t.join();
    for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], i % 2 ? "Low Ink Reminder banner" : "Vornak Ink Shop");

    // This completes the request; HTTP/1.0 makes the server close afterwards, which ends the read
    // loop.
    ASSERT_EQ(::send(stalled, "\r\n", 2, 0), 2);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(stalled, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(stalled);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer.substr(0, 80);
    EXPECT_NE(answer.find("<title>Waste Pad Banner</title>"), std::string::npos);
    // Eight pages plus the stalled request, which is counted once although it arrived in two
    // parts.
    EXPECT_EQ(service_.Requested().size(), titles.size() + 1);
}

TEST_F(WebServiceTest, ATakenPortIsRefusedWithTheReason) {
    try {
        WebService second(simulator::WebServiceOptions{service_.Port()});
        ADD_FAILURE() << "a second service took port " << service_.Port();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(service_.Port())), std::string::npos) << e.what();
    }
}

// The program prints the port it took, serves, and ends cleanly on SIGTERM.
TEST_F(WebServiceTest, TheProgramPrintsItsPortAndStopsOnSignal) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the read end stays with
    // the test.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {INKPOPUP_WEBSIM_PROGRAM, "--port", "0", "--variant", "alir"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay unchanged until the
    // program is started. The null pointer added after them marks the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    // The test's own copy of the write end is closed next. With the child as its only holder, the
    // reads below see the end of the output if the program dies, where they would otherwise wait
    // for good.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[128] = {};
    // This read waits until the program has printed its port, so the fetch below cannot come too
    // early.
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "port=%u", &port), 1) << line;
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/banner";
    // The newline is part of the comparison because fgets keeps it.
    EXPECT_EQ(std::string(line), "base_url=" + base + "\n");

    const std::string page = text::ToUtf8(CSimpleBrowser::GetHtmlSource(text::FromUtf8(base + "?code=7")));
    // The query names no variant, so this comment can only come from the one given on the command
    // line.
    EXPECT_NE(page.find("<!-- Advanced Low Ink Reminder -->"), std::string::npos);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::fclose(lines);
    // A program killed by the signal's default action would not count as exited, so this requires
    // that it handles SIGTERM and returns 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace inkpopup::testing
