/*
 * Tests HttpClient by putting a RecordingHandler at the end of its handler chain, so each request
 * that gets through is stored in the fixture's vector instead of going to a network. Each record
 * also holds the request's timeout and whether it was streamed. The tests check how the client
 * builds requests: resolving addresses against BaseAddress, refusing unsendable ones before the
 * chain, merging default headers, passing on the timeout and streaming mode, carrying a POST body,
 * and keeping default headers consistent while another thread changes them.
 */
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Errors.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace nm {
namespace {

// Records what reaches the end of the chain and answers 200.
class RecordingHandler : public HttpMessageHandler {
public:
    // One recorded call. Streamed is true when the send options carried an OnHead handler.
    struct Seen {
        HttpRequest Request;
        std::chrono::milliseconds Timeout;
        bool Streamed;
    };

    // Holds references into the fixture, so the fixture's vector and mutex must outlive the client
    // that owns this handler.
    explicit RecordingHandler(std::vector<Seen>& seen, std::mutex& mutex) : seen_(seen), mutex_(mutex) {}

    HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) override
    {
        // The lock is needed because in the threading test several threads send through the same
        // client.
        std::lock_guard lock(mutex_);
        seen_.push_back({request, options.Timeout, static_cast<bool>(options.OnHead)});
        // The answer is always 200 and echoes the request URI, so these tests check only what
        // reached the handler.
        return HttpResponse{.StatusCode = 200, .RequestUri = request.Uri};
    }

private:
    std::vector<Seen>& seen_;
    std::mutex& mutex_;
};

class HttpClientTest : public testing::Test {
protected:
    HttpClient MakeClient(HttpClientOptions options = {})
    {
        return HttpClient(std::make_unique<RecordingHandler>(seen, mutex), std::move(options));
    }

    std::vector<RecordingHandler::Seen> seen;
    std::mutex mutex;
};

TEST_F(HttpClientTest, RelativeAddressesResolveAgainstTheBase)
{
    // With a base ending in '/', a relative path is appended to the base path. A path starting
    // with '/' replaces the base path but keeps the base's scheme and host. An absolute URI
    // ignores the base.
    auto client = MakeClient({.BaseAddress = "https://nebelmoor.de/forum/api/"});
    client.Get("view/1?limit=1&sort=desc&subtitle=Update");
    client.Get("/api/launcher-downloads");
    client.Get("https://api.github.com/repos/x");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Request.Uri, "https://nebelmoor.de/forum/api/view/1?limit=1&sort=desc&subtitle=Update");
    EXPECT_EQ(seen[1].Request.Uri, "https://nebelmoor.de/api/launcher-downloads");
    EXPECT_EQ(seen[2].Request.Uri, "https://api.github.com/repos/x");
}

TEST_F(HttpClientTest, AddressesThatCannotBeSentAreRefusedBeforeTheChain)
{
    auto plain = MakeClient();
    EXPECT_THROW(plain.Get("/revoke"), ArgumentError);
    EXPECT_THROW(plain.Get(""), ArgumentError);
    EXPECT_THROW(plain.Get("ftp://h/x"), ArgumentError);
    EXPECT_THROW(MakeClient({.BaseAddress = "relative/"}), ArgumentError);
    EXPECT_THROW(MakeClient({.BaseAddress = "file:///tmp/"}), ArgumentError);
    // Nothing was recorded, so each refusal happened before the handler chain ran.
    EXPECT_TRUE(seen.empty());
}

TEST_F(HttpClientTest, DefaultHeadersFollowTheRequestsOwn)
{
    auto client = MakeClient({.BaseAddress = "https://cloud.example"});
    client.SetDefaultHeader("OCS-APIREQUEST", "true");
    client.SetDefaultHeader("Accept", "*/*");
    HttpRequest request{.Uri = "/x"};
    request.Headers.Set("accept", "application/vnd.github+json");
    request.Headers.Set("User-Agent", "NMLauncher");
    client.Send(request);

    ASSERT_EQ(seen.size(), 1u);
    const auto& entries = seen[0].Request.Headers.Entries();
    // The request's own headers keep their place and spelling, and only defaults whose name is
    // absent are appended. The default Accept is dropped because "accept" is already there, which
    // leaves three entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "accept");
    EXPECT_EQ(entries[0].Values, std::vector<std::string>{"application/vnd.github+json"});
    EXPECT_EQ(entries[1].Name, "User-Agent");
    EXPECT_EQ(entries[2].Name, "OCS-APIREQUEST");

    client.SetDefaultHeader("Authorization", "Bearer t");
    // Removal ignores case and returns false once the header is gone, and the next request no
    // longer carries it.
    EXPECT_TRUE(client.RemoveDefaultHeader("authorization"));
    EXPECT_FALSE(client.RemoveDefaultHeader("Authorization"));
    client.Get("/y");
    EXPECT_FALSE(seen[1].Request.Headers.Contains("Authorization"));
}

TEST_F(HttpClientTest, TimeLimitAndModeReachTheHandler)
{
    auto client = MakeClient({.BaseAddress = "http://h", .Timeout = std::chrono::milliseconds(1500)});
    // A client built without a timeout uses 100 seconds.
    EXPECT_EQ(MakeClient().Timeout(), std::chrono::seconds(100));
    client.Get("/whole");
    client.Send(HttpRequest{.Uri = "/streamed"}, [](const HttpResponse&) { return HttpBodySink(); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Timeout, std::chrono::milliseconds(1500));
    EXPECT_FALSE(seen[0].Streamed);
    EXPECT_TRUE(seen[1].Streamed);
    // An empty head handler is refused, so a streamed send must come with a handler for the
    // response head.
    EXPECT_THROW(client.Send(HttpRequest{.Uri = "/x"}, HttpHeadHandler()), ArgumentError);
}

TEST_F(HttpClientTest, PostCarriesItsBody)
{
    auto client = MakeClient();
    client.Post("http://h/token", HttpContent::FormUrlEncoded({{"a", "1"}}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Request.Method, "POST");
    ASSERT_TRUE(seen[0].Request.Content.has_value());
    EXPECT_EQ(seen[0].Request.Content->Data(), "a=1");
}

// A request carries the whole default header set of one moment, even while another thread
// changes it.
TEST_F(HttpClientTest, DefaultHeadersChangeSafelyWhileOthersSend)
{
    auto client = MakeClient({.BaseAddress = "http://h"});
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 500; ++i) {
            client.SetDefaultHeader("X-Generation", std::to_string(i));
            client.SetDefaultHeader("Authorization", "Bearer token-" + std::to_string(i));
            client.RemoveDefaultHeader("Authorization");
            client.RemoveDefaultHeader("X-Generation");
        }
        done = true;
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            while (!done)
                client.Get("/x");
        });
    changer.join();
    for (auto& s : senders)
        s.join();

    // Each iteration sets X-Generation before Authorization and removes Authorization first.
    // Authorization therefore exists only while X-Generation holds the same number, and a request
    // holding both with different numbers would have mixed two moments of the header set. seen is
    // read without the lock because every thread has been joined by now.
    for (const auto& s : seen) {
        auto auth = s.Request.Headers.Get("Authorization");
        auto generation = s.Request.Headers.Get("X-Generation");
        if (!auth) continue;
        ASSERT_TRUE(generation.has_value());
        EXPECT_EQ(*auth, "Bearer token-" + *generation);
    }
}

} // namespace
} // namespace nm
