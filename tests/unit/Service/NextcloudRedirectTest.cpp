// The loopback listener of the login on its own: real connections to 127.0.0.1.
#include "Platform/Net/TcpListener.hpp"
#include "Service/NextcloudService.hpp"

#include <arpa/inet.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nm {
namespace {

using namespace std::chrono_literals;
using Parameters = NextcloudService::QueryParameters;

// Exact page texts; Reply wraps them so answers can be compared byte for byte.
const std::string Done = "Anmeldung abgeschlossen - dieses Fenster kann geschlossen werden.";
const std::string Foreign = "Diese Adresse gehört nicht zum Nebelmoor Launcher.";

// Builds the whole HTTP/1.1 answer: status line, HTML content type, Content-Length counted in
// bytes of the UTF-8 body, Connection: close, and CRLF line ends.
std::string Reply(const std::string& status, const std::string& message)
{
    const std::string body = "<!DOCTYPE html>\r\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Nebelmoor "
                             "Launcher</title></head>\r\n<body "
                             "style=\"font-family:sans-serif;text-align:center;padding-top:4em\"><p>" +
                             message + "</p></body></html>";
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A browser stand-in: one connection, the request in the given pieces, the whole answer read.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Ends the request without closing the connection.
    void HalfClose() { shutdown(fd_, SHUT_WR); }
    void Send(const std::string& bytes)
    {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE
        // and ending the test process.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), bytes.size());
    }
    std::string ReadAll()
    {
        std::string answer;
        char buffer[4096];
        ssize_t n;
        // Loops until recv returns 0 when the peer closes, or -1 on error or timeout, so a
        // complete answer depends on the listener closing after it.
        while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
        return answer;
    }
    std::string Exchange(const std::string& request)
    {
        Send(request);
        return ReadAll();
    }

private:
    int fd_;
};

class RedirectListenerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which the tests read back through Port().
    TcpListener listener{"127.0.0.1", 0};
    std::stop_source timeLimit;
    // Starts waiting as soon as the fixture is built; listener and timeLimit are declared earlier,
    // so they exist before the task uses them.
    std::future<std::optional<Parameters>> wait = std::async(
        std::launch::async, [this] { return NextcloudService::WaitForRedirect(listener, timeLimit.get_token()); });

    // Without request_stop, a test that never sent a callback would block here; valid() is false
    // once Result() has taken the value with get().
    ~RedirectListenerTest() override
    {
        timeLimit.request_stop();
        if (wait.valid()) wait.wait();
    }

    std::optional<Parameters> Result()
    {
        // The 10-second bound only records a failure; get() still blocks until the wait ends.
        EXPECT_EQ(wait.wait_for(10s), std::future_status::ready);
        return wait.get();
    }
    // 100 ms without a result is taken to mean the listener went back to waiting after the last
    // request.
    bool StillWaiting() { return wait.wait_for(100ms) == std::future_status::timeout; }
};

TEST_F(RedirectListenerTest, CallbackGetsTheSuccessPageByteForByteAndYieldsItsParameters)
{
    Client browser(listener.Port());
    EXPECT_EQ(browser.Exchange("GET /oidc/callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              Reply("200 OK", Done));
    // The query of the callback target becomes the name/value map.
    EXPECT_EQ(Result(), (Parameters{{"code", "abc"}, {"state", "xyz"}}));
}

TEST_F(RedirectListenerTest, OtherTargetsGetTheNotFoundPageAndTheWaitGoesOn)
{
    // Each of these gets the 404 page and leaves the wait running: other paths, the callback
    // without a query, the path in other case, a request line without target, an empty request
    // line, and a partial request line with no line end.
    for (const std::string request : {
             "GET /favicon.ico HTTP/1.1\r\n\r\n",
             "GET /oidc/callback HTTP/1.1\r\n\r\n",
             "GET /OIDC/callback?code=abc HTTP/1.1\r\n\r\n",
             "GET\r\n\r\n",
             "\r\n",
             "GET /oidc/cal",
         }) {
        Client browser(listener.Port());
        const std::string answer = browser.Exchange(request);
        EXPECT_EQ(answer, Reply("404 Not Found", Foreign)) << request;
        EXPECT_TRUE(StillWaiting()) << request;
    }
    Client browser(listener.Port());
    browser.Exchange("GET /oidc/callback?code=1 HTTP/1.1\r\n\r\n");
    // A later callback is still accepted after all those rejections.
    EXPECT_EQ(Result(), (Parameters{{"code", "1"}}));
}

TEST_F(RedirectListenerTest, NotFoundHeaderIsAsciiAndCountsTheUmlautAsTwoBytes)
{
    Client browser(listener.Port());
    const std::string answer = browser.Exchange("GET / HTTP/1.1\r\n\r\n");
    // Splits at the first blank line; the head must be pure ASCII, and Content-Length must count
    // the umlaut as its two UTF-8 bytes.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 4);
    const std::string body = answer.substr(head.size());
    EXPECT_THAT(body, ::testing::HasSubstr("geh\xC3\xB6rt"));
    EXPECT_THAT(head, ::testing::HasSubstr("Content-Length: " + std::to_string(body.size()) + "\r\n"));
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](unsigned char c) { return c < 128; }));
}

TEST_F(RedirectListenerTest, PeerClosingWithoutSendingGetsTheNotFoundPage)
{
    {
        Client browser(listener.Port());
        // The peer sends nothing and ends its side of the connection, yet it is still answered
        // with 404.
        browser.HalfClose();
        EXPECT_EQ(browser.ReadAll(), Reply("404 Not Found", Foreign));
    }
    EXPECT_TRUE(StillWaiting());
    Client browser(listener.Port());
    browser.Exchange("GET /oidc/callback? HTTP/1.1\r\n\r\n");
    // A bare '?' yields an empty map, which counts as a result, unlike nullopt.
    EXPECT_EQ(Result(), Parameters{});
}

TEST_F(RedirectListenerTest, AnyMethodAndLfOnlyLinesAreServedFromTheTarget)
{
    Client browser(listener.Port());
    // The method is not checked and bare LF line ends are accepted; the body "code=zz" is ignored,
    // only the query of the target counts.
    EXPECT_EQ(browser.Exchange("POST /oidc/callback?code=abc HTTP/1.1\nHost: 127.0.0.1\nContent-Length: 7\n\ncode=zz"),
              Reply("200 OK", Done));
    EXPECT_EQ(Result(), (Parameters{{"code", "abc"}}));
}

TEST_F(RedirectListenerTest, BytesAbove127BecomeQuestionMarks)
{
    Client browser(listener.Port());
    browser.Exchange("GET /oidc/callback?state=\xC3\xA4x&code=%C3%A4 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Result(), (Parameters{{"state", "??x"}, {"code", "\xC3\xA4"}}));
}

TEST_F(RedirectListenerTest, OnlyTheFirst8192BytesOfARequestAreLookedAt)
{
    Client browser(listener.Port());
    // More than 9000 bytes are sent, but only 8192 are read: code keeps 8192 minus the 24-byte
    // prefix, 8168 characters, even though the cut removed the line end.
    const std::string request = "GET /oidc/callback?code=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
    browser.Send(request);
    browser.ReadAll();
    const auto result = Result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("code").size(), 8192u - std::string("GET /oidc/callback?code=").size());
}

TEST_F(RedirectListenerTest, TimeLimitDuringAReadEndsTheWaitWithoutResult)
{
    Client silent(listener.Port());
    // A zero-length send leaves the connection open with no data, so the listener stays in its
    // read.
    silent.Send("");
    EXPECT_TRUE(StillWaiting());
    ::testing::internal::CaptureStderr();
    // Stopping during that read ends the wait with nullopt and one line on standard error.
    timeLimit.request_stop();
    EXPECT_EQ(Result(), std::nullopt);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Warten auf die Antwort des Anmeldedienstes beendet: '"));
}

TEST(RedirectListener, TimeLimitFiredBeforeTheFirstAcceptEndsSilently)
{
    TcpListener listener("127.0.0.1", 0);
    std::stop_source fired;
    // Stop requested before the wait begins gives nullopt and nothing on standard error.
    fired.request_stop();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(NextcloudService::WaitForRedirect(listener, fired.get_token()), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RedirectListener, StoppedListenerEndsTheWaitWithALine)
{
    TcpListener listener("127.0.0.1", 0);
    // A listener stopped before the wait, by contrast, ends it with nullopt and a line on standard
    // error.
    listener.Stop();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(NextcloudService::WaitForRedirect(listener, {}), std::nullopt);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Warten auf die Antwort des Anmeldedienstes beendet: '"));
}

TEST(ParseQuery, Table)
{
    // Later duplicates win; a key without '=' maps to ""; only the first '=' splits; empty pieces
    // are skipped; an empty key is kept; '+' is a blank in keys and values; malformed or cut-off
    // escapes stay literal; an escape that would leave invalid UTF-8, as a lone %C3 or %FF, stays
    // escaped while its neighbours decode; keys are case-sensitive.
    const struct {
        std::string query;
        Parameters expected;
    } cases[] = {
        {"code=abc&state=xyz", {{"code", "abc"}, {"state", "xyz"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"x", {{"x", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"&&a=1&", {{"a", "1"}}},
        {"", {}},
        {"=v", {{"", "v"}}},
        {"na+me=va%20l+ue", {{"na me", "va l ue"}}},
        {"p=%2B", {{"p", "+"}}},
        {"p=%zz", {{"p", "%zz"}}},
        {"p=%4", {{"p", "%4"}}},
        {"p=%C3%A4%C3", {{"p", "\xC3\xA4%C3"}}},
        {"p=%FF%41", {{"p", "%FFA"}}},
        {"A=1&a=2", {{"A", "1"}, {"a", "2"}}},
        {"error_description=End-User%20aborted%20interaction", {{"error_description", "End-User aborted interaction"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextcloudService::ParseQuery(c.query), c.expected) << c.query;
}

} // namespace
} // namespace nm
