#include "Service/HttpLoggingHandler.hpp"
#include "LocalHttpServer.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpClientHandler.hpp"

#include <gtest/gtest.h>
#include <iostream>

namespace nm {
namespace {

// Marks on standard output the moment the request reaches it.
class MarkingHandler : public HttpMessageHandler {
public:
    HttpResponse Send(const HttpRequest& request, const HttpSendOptions&) override
    {
        std::cout << "<sent>" << std::endl;
        return HttpResponse{.StatusCode = 204, .RequestUri = request.Uri};
    }
};

class HttpLoggingHandlerTest : public testing::Test {
protected:
    HttpLoggingHandlerTest()
        : client(std::make_unique<HttpLoggingHandler>(std::make_unique<MarkingHandler>()),
                 HttpClientOptions{.BaseAddress = "https://cloud.example/forum/api/"})
    {
    }

    std::string Dump(HttpRequest request)
    {
        testing::internal::CaptureStdout();
        client.Send(std::move(request));
        return testing::internal::GetCapturedStdout();
    }

    HttpClient client;
};

TEST_F(HttpLoggingHandlerTest, GetWithoutBodyPrintsHeadersOfClientAndRequest)
{
    client.SetDefaultHeader("OCS-APIREQUEST", "true");
    HttpRequest request{.Uri = "view/1?limit=1&sort=desc"};
    request.Headers.Set("Accept", "application/vnd.github+json");
    request.Headers.Add("X-List", "a");
    request.Headers.Add("X-List", "b");

    EXPECT_EQ(Dump(std::move(request)),
              "Request:\n"
              "Method: GET, RequestUri: 'https://cloud.example/forum/api/view/1?limit=1&sort=desc', Version: 1.1, "
              "Content: <null>, Headers:\n"
              "{\n"
              "  Accept: application/vnd.github+json\n"
              "  X-List: a, b\n"
              "  OCS-APIREQUEST: true\n"
              "}\n"
              "\n"
              "<sent>\n");
}

TEST_F(HttpLoggingHandlerTest, PostPrintsContentHeadersAndBodyLine)
{
    EXPECT_EQ(Dump(HttpRequest{.Method = "POST",
                               .Uri = "https://idp.example/revoke",
                               .Content = HttpContent::FormUrlEncoded({{"token", "a b"}, {"client_id", "c"}})}),
              "Request:\n"
              "Method: POST, RequestUri: 'https://idp.example/revoke', Version: 1.1, "
              "Content: FormUrlEncodedContent, Headers:\n"
              "{\n"
              "  Content-Type: application/x-www-form-urlencoded\n"
              "}\n"
              "token=a+b&client_id=c\n"
              "\n"
              "<sent>\n");
}

TEST_F(HttpLoggingHandlerTest, PropfindBodyIsPrintedAsText)
{
    HttpRequest request{.Method = "PROPFIND", .Uri = "/dav/spaces/x"};
    request.Content = HttpContent::Bytes("<?xml version=\"1.0\"?>\n<D:propfind xmlns:D=\"DAV:\">\xE4</D:propfind>");
    request.Content->Headers().Set("Content-Type", "text/xml; charset=iso-8859-1");
    EXPECT_EQ(Dump(std::move(request)),
              "Request:\n"
              "Method: PROPFIND, RequestUri: 'https://cloud.example/dav/spaces/x', Version: 1.1, "
              "Content: ByteArrayContent, Headers:\n"
              "{\n"
              "  Content-Type: text/xml; charset=iso-8859-1\n"
              "}\n"
              "<?xml version=\"1.0\"?>\n<D:propfind xmlns:D=\"DAV:\">\xC3\xA4</D:propfind>\n"
              "\n"
              "<sent>\n");
}

TEST_F(HttpLoggingHandlerTest, AuthorizationShowsOnlyItsScheme)
{
    client.SetDefaultHeader("Authorization", "Bearer eyJhbGciOi.secret-token");
    std::string bearer = Dump(HttpRequest{.Uri = "/x"});
    EXPECT_NE(bearer.find("\n  Authorization: Bearer ***\n"), std::string::npos) << bearer;
    EXPECT_EQ(bearer.find("secret-token"), std::string::npos) << bearer;

    HttpRequest own{.Uri = "/x"};
    own.Headers.Set("authorization", "Basic dXNlcjpwYXNz");
    std::string basic = Dump(std::move(own));
    EXPECT_NE(basic.find("\n  authorization: Basic ***\n"), std::string::npos) << basic;
    EXPECT_EQ(basic.find("dXNlcjpwYXNz"), std::string::npos) << basic;

    // A bare credential has no scheme to show.
    client.SetDefaultHeader("Authorization", "raw-api-key");
    std::string bare = Dump(HttpRequest{.Uri = "/x"});
    EXPECT_NE(bare.find("\n  Authorization: ***\n"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("raw-api-key"), std::string::npos) << bare;
}

TEST(HttpLoggingHandlerOverNetworkTest, PassesTheAnswerOnUnchanged)
{
    test::LocalHttpServer server({test::HttpRoute{.Path = "/x", .Status = 503, .Body = "down"}});
    HttpClient client(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()));
    client.SetDefaultHeader("Authorization", "Bearer secret");

    testing::internal::CaptureStdout();
    auto response = client.Get(server.Url("/x"));
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(response.StatusCode, 503);
    EXPECT_EQ(response.Body, "down");
    EXPECT_NE(out.find("RequestUri: '" + server.Url("/x") + "'"), std::string::npos) << out;
    EXPECT_EQ(out.find("down"), std::string::npos) << "nothing of the answer is printed";
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer secret");
}

} // namespace
} // namespace nm
