/*
 * Exercises HttpClient with HttpClientHandler against LocalHttpServer instances on the loopback
 * interface, checking both what the client returns and what the server recorded in Requests().
 * ClientFor builds a client whose base address is a server's origin, so tests pass only paths.
 * MessageOf runs an action and returns the text of the expected exception. RefusingPort gives a
 * port whose connections are refused. The cases cover request headers and bodies, redirects,
 * streamed bodies through a head handler and sink, time and size limits, cancellation by stop
 * token, charsets, concurrent use and connection reuse.
 */
#include "Platform/Http/HttpClient.hpp"
#include "LocalHttpServer.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClientHandler.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;
using test::HttpRoute;
using test::LocalHttpServer;

// The base address ends in "/", so rooted paths such as "/x" resolve against the server's origin.
// The default 10 s limit leaves room for the routes that delay on purpose.
HttpClient ClientFor(const LocalHttpServer& server, std::chrono::milliseconds timeout = 10s)
{
    return HttpClient(std::make_unique<HttpClientHandler>(),
                      HttpClientOptions{.BaseAddress = server.Origin() + "/", .Timeout = timeout});
}

// Returns what() of the first Error thrown by the action. If nothing is thrown, the test is marked
// failed and an empty string is returned, so later find() checks on it also fail. Exceptions of
// other types are not caught and leave the test.
template <typename Error> std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error of the expected kind";
    return {};
}

// A port on 127.0.0.1 that is bound but not listening: connections to it are refused.
class RefusingPort {
public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        // The zeroed address has port 0, so bind lets the system pick a free loopback port, which
        // getsockname then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        // sin_port is in network byte order, hence ntohs.
        port_ = ntohs(address.sin_port);
    }
    // listen is never called, so connections are refused for as long as this object keeps the port
    // bound.
    ~RefusingPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(HttpClientTest, GetReturnsStatusReasonHeadersAndBody)
{
    LocalHttpServer server({HttpRoute{.Path = "/forum/api/view/1",
                                      .Query = "limit=1&sort=desc&subtitle=Update",
                                      .Headers = {{"Content-Type", "application/json"}, {"X-Multi", "a"}},
                                      .Body = "[{\"id\":1}]"},
                            HttpRoute{.Path = "/missing", .Status = 404},
                            HttpRoute{.Path = "/teapot", .Status = 503, .Reason = "Wartung"}});
    // This base address carries a path. "view/1?..." is resolved below it, while "/missing"
    // replaces the path and goes to the server root.
    HttpClient client(std::make_unique<HttpClientHandler>(),
                      HttpClientOptions{.BaseAddress = server.Origin() + "/forum/api/"});
    // The default header goes out with every request from this client, as the check on requests[0]
    // shows.
    client.SetDefaultHeader("OCS-APIREQUEST", "true");

    auto ok = client.Get("view/1?limit=1&sort=desc&subtitle=Update");
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.ReasonPhrase, "OK");
    EXPECT_EQ(ok.Body, "[{\"id\":1}]");
    // Header lookup ignores case.
    EXPECT_EQ(ok.Headers.Get("content-type"), "application/json");
    EXPECT_EQ(ok.Headers.Get("X-Multi"), "a");
    EXPECT_EQ(ok.RequestUri, server.Origin() + "/forum/api/view/1?limit=1&sort=desc&subtitle=Update");

    auto missing = client.Get("/missing");
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_EQ(missing.ReasonPhrase, "Not Found");
    // EnsureSuccessStatusCode throws HttpRequestError with the status and reason in exactly this
    // text.
    EXPECT_EQ(MessageOf<HttpRequestError>([&] { missing.EnsureSuccessStatusCode(); }),
              "Response status code does not indicate success: 404 (Not Found).");
    // A reason phrase chosen by the server is passed through unchanged.
    EXPECT_EQ(client.Get("/teapot").ReasonPhrase, "Wartung");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Target, "/forum/api/view/1?limit=1&sort=desc&subtitle=Update");
    EXPECT_EQ(requests[0].Header("OCS-APIREQUEST"), "true");
    // Headers curl would add on its own are not sent.
    EXPECT_FALSE(requests[0].Header("Accept").has_value());
    EXPECT_FALSE(requests[0].Header("User-Agent").has_value());
}

TEST(HttpClientTest, MissingReasonPhraseGivesTheStandardOne)
{
    // An empty reason on the status line makes the client supply the standard phrase for the code.
    LocalHttpServer server({HttpRoute{.Path = "/x", .Status = 401, .Reason = ""}});
    auto response = ClientFor(server).Get("/x");
    EXPECT_EQ(response.StatusCode, 401);
    EXPECT_EQ(response.ReasonPhrase, "Unauthorized");
}

TEST(HttpClientTest, PostSendsFormAndJsonBodiesWithTheirContentTypes)
{
    LocalHttpServer server({HttpRoute{.Method = "POST", .Path = "/revoke"}});
    auto client = ClientFor(server);
    HttpRequest form{.Method = "POST", .Uri = "/revoke"};
    form.Headers.Set("Authorization", "Bearer t0k");
    form.Content = HttpContent::FormUrlEncoded({{"token", "a b&c"}, {"token_type_hint", "access_token"}});
    EXPECT_EQ(client.Send(form).StatusCode, 200);
    client.Post("/revoke", HttpContent::Text("{\"a\":\"\xC3\xA4\"}", "application/json"));
    client.Post("/revoke", HttpContent::Bytes(std::string(2000, 'x')));
    client.Send(HttpRequest{.Method = "POST", .Uri = "/revoke"});

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Form encoding turns the space into "+" and the "&" inside the value into "%26", so it cannot
    // split the pair.
    EXPECT_EQ(requests[0].Body, "token=a+b%26c&token_type_hint=access_token");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer t0k");
    EXPECT_EQ(requests[1].Body, "{\"a\":\"\xC3\xA4\"}");
    // A text body gets "; charset=utf-8" appended to the media type it was given.
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/json; charset=utf-8");
    // A body without content type goes without one, and without waiting for "100 Continue".
    EXPECT_EQ(requests[2].Body.size(), 2000u);
    EXPECT_FALSE(requests[2].Header("Content-Type").has_value());
    EXPECT_FALSE(requests[2].Header("Expect").has_value());
    // A POST without content still states a length of zero.
    EXPECT_EQ(requests[3].Header("Content-Length"), "0");
}

TEST(HttpClientTest, PropfindCarriesItsXmlBodyAndHeaders)
{
    const std::string multistatus = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"/>";
    LocalHttpServer server({HttpRoute{.Method = "PROPFIND",
                                      .Path = "/dav/spaces/id",
                                      .Status = 207,
                                      .Headers = {{"Content-Type", "application/xml; charset=utf-8"}},
                                      .Body = multistatus}});
    auto client = ClientFor(server);
    HttpRequest request{.Method = "PROPFIND", .Uri = "/dav/spaces/id"};
    request.Headers.Set("Depth", "1");
    request.Content = HttpContent::Text("<D:propfind xmlns:D=\"DAV:\"/>", "text/xml");
    auto response = client.Send(request);

    EXPECT_EQ(response.StatusCode, 207);
    EXPECT_EQ(response.ReasonPhrase, "Multi-Status");
    EXPECT_EQ(response.ReadAsString(), multistatus);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "PROPFIND");
    EXPECT_EQ(requests[0].Header("Depth"), "1");
    EXPECT_EQ(requests[0].Body, "<D:propfind xmlns:D=\"DAV:\"/>");
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml; charset=utf-8");
}

TEST(HttpClientTest, RedirectsAreFollowedAcrossServersWithoutAuthorization)
{
    LocalHttpServer second({HttpRoute{.Method = "*", .Path = "/target", .Body = "arrived"}});
    LocalHttpServer first({HttpRoute{.Method = "*", .Path = "/found", .RedirectTo = second.Url("/target")},
                           HttpRoute{.Method = "*", .Path = "/keep", .Status = 307, .RedirectTo = "/found"}});
    auto client = ClientFor(first);
    client.SetDefaultHeader("OCS-APIREQUEST", "true");

    HttpRequest get{.Uri = "/found"};
    get.Headers.Set("Authorization", "Bearer secret");
    // The Authorization set on this request must not reach the second server, but the client's
    // default header must.
    auto response = client.Send(get);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "arrived");
    // RequestUri reports the final address after the redirect, not the one asked for.
    EXPECT_EQ(response.RequestUri, second.Url("/target"));

    // 307 keeps method and body on the same server, then 302 turns the POST into a GET.
    client.Post("/keep", HttpContent::Text("payload"));

    auto atFirst = first.Requests();
    // Three requests at the first server: the GET to /found, then the POST to /keep and the POST
    // it was redirected to.
    ASSERT_EQ(atFirst.size(), 3u);
    EXPECT_EQ(atFirst[1].Method, "POST");
    EXPECT_EQ(atFirst[1].Target, "/keep");
    EXPECT_EQ(atFirst[2].Method, "POST");
    EXPECT_EQ(atFirst[2].Target, "/found");
    EXPECT_EQ(atFirst[2].Body, "payload");
    auto atSecond = second.Requests();
    ASSERT_EQ(atSecond.size(), 2u);
    EXPECT_FALSE(atSecond[0].Header("Authorization").has_value());
    EXPECT_EQ(atSecond[0].Header("OCS-APIREQUEST"), "true");
    // The 302 from /found turned the POST into a GET, and its body was dropped on the way.
    EXPECT_EQ(atSecond[1].Method, "GET");
    EXPECT_EQ(atSecond[1].Body, "");
}

TEST(HttpClientTest, EndlessRedirectsEndWithTheLastRedirectAnswer)
{
    LocalHttpServer server({HttpRoute{.Path = "/loop", .RedirectTo = "/loop"}});
    auto response = ClientFor(server).Get("/loop");
    EXPECT_EQ(response.StatusCode, 302);
    // One original request plus 50 followed redirects; after that the 302 is returned as the
    // answer instead of being followed or thrown.
    EXPECT_EQ(server.Requests().size(), 51u);
}

TEST(HttpClientTest, StreamedAnswerGoesToTheSinkAfterTheHeaders)
{
    std::string payload;
    for (int i = 0; i < 200000; ++i)
        payload += static_cast<char>(i % 251);
    LocalHttpServer server({HttpRoute{.Path = "/file", .Body = payload},
                            HttpRoute{.Path = "/gone", .Status = 404, .Body = std::string(100000, 'e')}});
    auto client = ClientFor(server);

    std::string received;
    int heads = 0;
    // The head handler runs once, after the headers and before the body; the sink it returns then
    // receives the body in chunks.
    auto head = client.Send(HttpRequest{.Uri = "/file"}, [&](const HttpResponse& h) -> HttpBodySink {
        ++heads;
        EXPECT_EQ(h.StatusCode, 200);
        EXPECT_EQ(h.Headers.Get("Content-Length"), std::to_string(payload.size()));
        return [&](std::string_view chunk) { received.append(chunk); };
    });
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(head.StatusCode, 200);
    // A streamed body goes only to the sink, so the returned response has an empty Body.
    EXPECT_TRUE(head.Body.empty());
    EXPECT_EQ(received, payload);

    // A head handler that wants no body ends the exchange without it.
    auto dropped = client.Send(HttpRequest{.Uri = "/gone"}, [](const HttpResponse&) { return HttpBodySink(); });
    // The status is still reported, though the 100000-byte error body was never read.
    EXPECT_EQ(dropped.StatusCode, 404);
}

TEST(HttpClientTest, SinkErrorsReachTheCaller)
{
    LocalHttpServer server({HttpRoute{.Path = "/file", .Body = "data"}});
    auto client = ClientFor(server);
    auto failingSink = [](const HttpResponse&) -> HttpBodySink {
        return [](std::string_view) { throw std::runtime_error("disk full"); };
    };
    // The sink's exception comes out of Send with its type and message unchanged.
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { client.Send(HttpRequest{.Uri = "/file"}, failingSink); }),
              "disk full");
}

TEST(HttpClientTest, TimeLimitBoundsTheWholeAnswerButOnlyTheHeadersAndStallsWhenStreamed)
{
    // Headers at once, then eight pieces 0.25 s apart: two seconds for the body.
    HttpRoute trickle{.Path = "/trickle", .Body = std::string(8, 'x'), .ChunkSize = 1, .ChunkIntervalSeconds = 0.25};
    HttpRoute late{.Path = "/late", .Body = "x", .DelaySeconds = 3};
    // One piece, then three seconds without a byte.
    HttpRoute stalling{.Path = "/stall", .Body = "ab", .ChunkSize = 1, .ChunkIntervalSeconds = 3};
    LocalHttpServer server({trickle, late, stalling});
    auto client = ClientFor(server, 1s);

    // Read whole, the two-second body overruns the one-second limit; the message names the URL and
    // the limit.
    auto whole = MessageOf<TimeoutError>([&] { client.Get("/trickle"); });
    EXPECT_NE(whole.find(server.Url("/trickle")), std::string::npos) << whole;
    EXPECT_NE(whole.find("within 1 second"), std::string::npos) << whole;

    std::string received;
    // Streamed, the limit covers only the wait for headers and each gap between chunks. Gaps of
    // 0.25 s stay under 1 s, so all eight bytes arrive.
    auto head = client.Send(HttpRequest{.Uri = "/trickle"}, [&](const HttpResponse&) -> HttpBodySink {
        return [&](std::string_view chunk) { received.append(chunk); };
    });
    EXPECT_EQ(head.StatusCode, 200);
    EXPECT_EQ(received, "xxxxxxxx");

    auto streamedLate = MessageOf<TimeoutError>(
        [&] { client.Send(HttpRequest{.Uri = "/late"}, [](const HttpResponse&) { return HttpBodySink(); }); });
    // The headers come only after 3 s, so even a streamed request times out, and the message says
    // no headers came.
    EXPECT_NE(streamedLate.find("no response headers"), std::string::npos) << streamedLate;

    std::string stalled;
    auto stall = MessageOf<TimeoutError>([&] {
        client.Send(HttpRequest{.Uri = "/stall"}, [&](const HttpResponse&) -> HttpBodySink {
            return [&](std::string_view chunk) { stalled.append(chunk); };
        });
    });
    EXPECT_NE(stall.find("no data within 1 second"), std::string::npos) << stall;
    // The first byte reached the sink before the three-second gap ended the exchange.
    EXPECT_EQ(stalled, "a");
}

TEST(HttpClientTest, AnswersReadWholeAreBoundedInSizeButStreamedOnesAreNot)
{
    const std::string body(2000, 'b');
    LocalHttpServer server({HttpRoute{.Path = "/big", .Body = body}});
    auto clientWithLimit = [&](std::size_t limit) {
        return HttpClient(
            std::make_unique<HttpClientHandler>(),
            HttpClientOptions{.BaseAddress = server.Origin() + "/", .MaxResponseContentBufferSize = limit});
    };

    auto tooSmall = clientWithLimit(1999);
    // With a limit of 1999, the 2000-byte body read whole is refused; the message names the URL
    // and the limit.
    auto refused = MessageOf<HttpRequestError>([&] { tooSmall.Get("/big"); });
    EXPECT_NE(refused.find(server.Url("/big")), std::string::npos) << refused;
    EXPECT_NE(refused.find("larger than 1999 bytes"), std::string::npos) << refused;
    std::string streamed;
    // The same client streams the whole body, since the limit applies only to bodies read whole.
    tooSmall.Send(HttpRequest{.Uri = "/big"}, [&](const HttpResponse&) -> HttpBodySink {
        return [&](std::string_view chunk) { streamed.append(chunk); };
    });
    EXPECT_EQ(streamed, body);

    // The limit is inclusive: a body of exactly 2000 bytes fits a limit of 2000.
    EXPECT_EQ(clientWithLimit(2000).Get("/big").Body, body);
}

TEST(HttpClientTest, StopTokenCancelsARunningRequest)
{
    LocalHttpServer server({HttpRoute{.Path = "/slow", .Body = "x", .DelaySeconds = 5}});
    // The 20 s limit and the 5 s server delay both exceed the 3 s wait below, so only the stop can
    // end the request in time.
    auto client = ClientFor(server, 20s);
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { client.Get("/slow", stop.get_token()); });
    // Waits until the server has the request, so the stop hits an exchange in progress rather than
    // one not yet sent.
    while (server.Requests().empty())
        std::this_thread::sleep_for(10ms);
    stop.request_stop();
    ASSERT_EQ(pending.wait_for(3s), std::future_status::ready);
    try {
        pending.get();
        FAIL() << "no error";
    } catch (const TimeoutError&) {
        FAIL() << "a cancellation is no time-out";
    } catch (const OperationCanceled& e) {
        EXPECT_NE(std::string(e.what()).find(server.Url("/slow")), std::string::npos) << e.what();
    }

    std::stop_source already;
    already.request_stop();
    // A token stopped before the call also ends it with OperationCanceled.
    EXPECT_THROW(client.Get("/slow", already.get_token()), OperationCanceled);
}

TEST(HttpClientTest, FailedExchangesAreHttpRequestErrorsNamingTheAddress)
{
    LocalHttpServer server({HttpRoute{.Path = "/hangup", .CloseWithoutAnswer = true}});
    RefusingPort refusing;
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x";
    // Without a base address, the client takes absolute URLs, which then appear in the error
    // messages.
    HttpClient client;

    auto refused = MessageOf<HttpRequestError>([&] { client.Get(refusedUrl); });
    EXPECT_NE(refused.find(refusedUrl), std::string::npos) << refused;
    auto hangup = MessageOf<HttpRequestError>([&] { client.Get(server.Url("/hangup")); });
    EXPECT_NE(hangup.find(server.Url("/hangup")), std::string::npos) << hangup;
}

TEST(HttpClientTest, BodyTextFollowsTheAnswersCharset)
{
    LocalHttpServer server({HttpRoute{.Path = "/latin1",
                                      .Headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}},
                                      .Body = "{\"name\":\"M\xFCller\"}"},
                            HttpRoute{.Path = "/utf16",
                                      .Headers = {{"Content-Type", "text/plain; charset=utf-16"}},
                                      .Body = std::string("\xFF\xFEO\0K\0", 6)}});
    auto client = ClientFor(server);
    // ReadAsString converts the body from the declared ISO-8859-1 into UTF-8.
    EXPECT_EQ(client.Get("/latin1").ReadAsString(), "{\"name\":\"M\xC3\xBCller\"}");
    // The UTF-16 body starts with a byte-order mark; its length of 6 is given because the literal
    // holds NUL bytes.
    EXPECT_EQ(client.Get("/utf16").ReadAsString(), "OK");
}

TEST(HttpClientTest, RoutesMayChangeWhileTheServerRuns)
{
    LocalHttpServer server({HttpRoute{.Path = "/v", .Body = "one"}});
    auto client = ClientFor(server);
    EXPECT_EQ(client.Get("/v").Body, "one");
    // Routes are replaced while the server runs, and the next request already sees the new body.
    server.SetRoutes({HttpRoute{.Path = "/v", .Body = "two"}});
    EXPECT_EQ(client.Get("/v").Body, "two");
}

TEST(HttpClientTest, ServesSeveralThreadsAtOnce)
{
    LocalHttpServer server({HttpRoute{.Path = "/n", .Body = "x", .DelaySeconds = 0.2}});
    auto client = ClientFor(server);
    std::vector<std::future<int>> results;
    // Eight threads share one client, and each request waits 0.2 s at the server, so the requests
    // overlap.
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [&] { return client.Get("/n").StatusCode; }));
    for (auto& r : results)
        EXPECT_EQ(r.get(), 200);
    // Each of the eight requests reached the server exactly once.
    EXPECT_EQ(server.Requests().size(), 8u);
}

// Later requests, streamed or read whole, go over the connection an earlier one left open.
TEST(HttpClientTest, ConnectionsAreReusedAcrossRequests)
{
    LocalHttpServer server({HttpRoute{.Path = "/a", .Body = "x"}, HttpRoute{.Path = "/b", .Body = "y"}});
    auto client = ClientFor(server);
    client.Get("/a");
    // The sink discards every chunk; only the request's effect on the connection matters here.
    client.Send(HttpRequest{.Uri = "/b"}, [](const HttpResponse&) { return [](std::string_view) {}; });
    client.Get("/a");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The same client port means the same TCP connection carried all three requests.
    EXPECT_EQ(requests[1].ClientPort, requests[0].ClientPort);
    EXPECT_EQ(requests[2].ClientPort, requests[0].ClientPort);
}

} // namespace
} // namespace nm
