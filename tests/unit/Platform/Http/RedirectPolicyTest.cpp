/*
 * Tests RedirectRequest, which takes a sent request and its response. It returns the request to
 * send next, or nothing when the response is not to be followed. Each table case names the method,
 * URI, status and Location, plus the expected URI, the method and whether the body is kept; a case
 * without an expected URI expects nothing back.
 */
#include "Platform/Http/RedirectPolicy.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

struct RedirectCase {
    const char* Label;
    std::string Method;
    std::string From;
    int Status;
    std::optional<std::string> Location;
    // Expected next request; no Uri: the answer is returned as it is.
    std::optional<std::string> Uri;
    std::string NextMethod;
    bool KeepsBody;
};

class RedirectPolicyTest : public testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectPolicyTest, NextRequest)
{
    const auto& c = GetParam();
    HttpRequest sent{.Method = c.Method, .Uri = c.From};
    // Every request carries an Authorization header and a custom header, so each followed redirect
    // can be checked to drop the first and keep the second.
    sent.Headers.Set("Authorization", "Bearer secret");
    sent.Headers.Set("OCS-APIREQUEST", "true");
    // Methods other than GET and HEAD get a body, so KeepsBody can show whether the redirect kept
    // it or dropped it.
    if (c.Method != "GET" && c.Method != "HEAD") sent.Content = HttpContent::Text("<x/>", "text/xml");
    HttpResponse answer{.StatusCode = c.Status};
    if (c.Location) answer.Headers.Set("Location", *c.Location);

    auto next = RedirectRequest(sent, answer);

    if (!c.Uri) {
        // The streamed URI is evaluated only if the check fails, which is exactly when next holds
        // a value.
        EXPECT_FALSE(next.has_value()) << next->Uri;
        return;
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Uri, *c.Uri);
    EXPECT_EQ(next->Method, c.NextMethod);
    EXPECT_EQ(next->Content.has_value(), c.KeepsBody);
    EXPECT_FALSE(next->Headers.Contains("Authorization"));
    EXPECT_EQ(next->Headers.Get("OCS-APIREQUEST"), "true");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectPolicyTest,
    testing::Values(
        RedirectCase{"relativeLocation", "GET", "http://a/x/y", 302, "z?q=1", "http://a/x/z?q=1", "GET", false},
        RedirectCase{"otherHost", "GET", "http://a/x", 301, "http://b:81/p", "http://b:81/p", "GET", false},
        RedirectCase{"httpToHttps", "GET", "http://a/x", 302, "https://a/x", "https://a/x", "GET", false},
        RedirectCase{"httpsToHttps", "GET", "https://a/x", 308, "https://b/x", "https://b/x", "GET", false},
        RedirectCase{"httpsToHttpRefused", "GET", "https://a/x", 302, "http://a/x", std::nullopt, "", false},
        RedirectCase{"httpsToRelativeStaysHttps", "GET", "https://a/x", 302, "/y", "https://a/y", "GET", false},
        RedirectCase{"otherSchemeRefused", "GET", "http://a/x", 302, "ftp://a/x", std::nullopt, "", false},
        RedirectCase{"noLocation", "GET", "http://a/x", 302, std::nullopt, std::nullopt, "", false},
        RedirectCase{"notModifiedIsNoRedirect", "GET", "http://a/x", 304, "/y", std::nullopt, "", false},
        RedirectCase{"okIsNoRedirect", "GET", "http://a/x", 200, "/y", std::nullopt, "", false},
        RedirectCase{"postFoundBecomesGet", "POST", "http://a/x", 302, "/y", "http://a/y", "GET", false},
        RedirectCase{"postMovedBecomesGet", "POST", "http://a/x", 301, "/y", "http://a/y", "GET", false},
        RedirectCase{"postTemporaryKeepsBody", "POST", "http://a/x", 307, "/y", "http://a/y", "POST", true},
        RedirectCase{"postPermanentKeepsBody", "POST", "http://a/x", 308, "/y", "http://a/y", "POST", true},
        RedirectCase{"propfindFoundKeepsMethod", "PROPFIND", "http://a/x", 302, "/y", "http://a/y", "PROPFIND", true},
        RedirectCase{"propfindSeeOtherBecomesGet", "PROPFIND", "http://a/x", 303, "/y", "http://a/y", "GET", false},
        RedirectCase{"headSeeOtherStaysHead", "HEAD", "http://a/x", 303, "/y", "http://a/y", "HEAD", false},
        RedirectCase{"locationEscaped", "GET", "http://a/x", 302, "/a b", "http://a/a%20b", "GET", false}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.Label); });

} // namespace
} // namespace nm
