// The pieces of the login that need no peer: the authorization address, the random tokens, the
// PKCE challenge and the ID token's claims.
#include "Platform/Crypto/Base64Url.hpp"
#include "Service/NextcloudService.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace nm {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets only the authorization endpoint, the one configuration member these tests give a value.
OpenIdConfiguration WithAuthorizationEndpoint(std::string endpoint)
{
    OpenIdConfiguration configuration;
    configuration.AuthorizationEndpoint = std::move(endpoint);
    return configuration;
}

// Fixed client id containing a blank, a loopback redirect address, and short state, challenge and
// nonce values ("st", "ch", "no"), so the escaped address can be compared literally.
std::string Url(const std::vector<std::string>& scopes, const std::string& endpoint = "https://id.example/auth")
{
    return NextcloudService::BuildAuthorizationUrl(WithAuthorizationEndpoint(endpoint), "nm launcher", scopes,
                                                   "http://127.0.0.1:50123/oidc/callback", "st", "ch", "no");
}

TEST(BuildAuthorizationUrl, EightParametersInOrderEscapedAfterRfc3986)
{
    // No scopes gives the default "openid profile email"; blanks become %20, and ':' and '/' are
    // escaped while '.' stays, as RFC 3986 unreserved characters allow.
    EXPECT_EQ(Url({}), "https://id.example/auth?response_type=code&client_id=nm%20launcher"
                       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Foidc%2Fcallback"
                       "&scope=openid%20profile%20email&state=st&nonce=no&code_challenge=ch"
                       "&code_challenge_method=S256");
}

TEST(BuildAuthorizationUrl, EndpointWithAQueryGetsTheParametersAfterAnAmpersand)
{
    EXPECT_THAT(Url({}, "https://id.example/auth?realm=world"),
                StartsWith("https://id.example/auth?realm=world&response_type=code&"));
    // An endpoint already ending in '?' still gets '&' before the first parameter, which yields
    // "?&".
    EXPECT_THAT(Url({}, "https://id.example/auth?"), StartsWith("https://id.example/auth?&response_type=code&"));
}

TEST(BuildAuthorizationUrl, ScopeValue)
{
    // Any non-empty list gets "openid" put in front unless one element is exactly "openid"
    // (case-sensitive), in which case the list is kept in its own order; duplicates pass through
    // and a blank inside an element becomes %20. The trailing '&' shows scope is followed by
    // another parameter.
    const struct {
        std::vector<std::string> scopes;
        std::string expected;
    } cases[] = {
        {{}, "scope=openid%20profile%20email&"},          {{"profile", "email"}, "scope=openid%20profile%20email&"},
        {{"email", "openid"}, "scope=email%20openid&"},   {{"OpenID"}, "scope=openid%20OpenID&"},
        {{"openid", "openid"}, "scope=openid%20openid&"}, {{"offline access"}, "scope=openid%20offline%20access&"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Url(c.scopes), HasSubstr(c.expected)) << ::testing::PrintToString(c.scopes);
}

TEST(CreateRandomToken, FortyThreeCharactersOfTheBase64UrlAlphabetEachTimeNew)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = NextcloudService::CreateRandomToken();
        // 32 random bytes in unpadded base64url take ceil(256 / 6) = 43 characters.
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << token;
        EXPECT_EQ(Base64UrlDecode(token).size(), 32u);
        seen.insert(token);
    }
    // Fifty calls must give fifty different tokens.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(CreateCodeChallenge, MatchesTheExampleOfRfc7636)
{
    // The S256 pair from RFC 7636: SHA-256 of the verifier, encoded as base64url without padding.
    EXPECT_EQ(NextcloudService::CreateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

std::string Token(const std::string& claimsJson)
{
    // Three dot-separated parts with a fixed header and signature part; only the middle part
    // varies, holding the base64url of the claims.
    return "eyJhbGciOiJSUzI1NiJ9." + Base64UrlEncode(claimsJson) + ".c2ln";
}

TEST(ReadIdTokenClaims, NamesTheUserOnlyWhenTheNonceIsThisLogins)
{
    // The user name comes from preferred_username even when it is empty, otherwise from email,
    // otherwise from sub.
    const struct {
        std::string claims;
        std::optional<std::string> userName;
    } cases[] = {
        {R"({"sub":"s1","preferred_username":"alice","nonce":"n1"})", "alice"},
        {R"({"sub":"s1","nonce":"n1"})", "s1"},
        {R"({"sub":"s1","preferred_username":"","nonce":"n1"})", ""},
        {R"({"sub":"s1","email":"a@x","nonce":"n1"})", "a@x"},
    };
    for (const auto& c : cases) {
        const auto claims = NextcloudService::ReadIdTokenClaims(Token(c.claims), "n1");
        ASSERT_TRUE(claims) << c.claims;
        EXPECT_EQ(claims->UserName(), c.userName) << c.claims;
    }
}

TEST(ReadIdTokenClaims, AbsentWithoutALineForTokensThatAreNotThisLogins)
{
    // Tokens that are not for this login give nullopt and leave standard error empty: no token, no
    // dot, a different nonce, a nonce differing only in case, no nonce, a numeric nonce, a key
    // "Nonce", a repeated nonce key, and a JSON null payload.
    const std::optional<std::string> cases[] = {
        std::nullopt,
        "no-dot-at-all",
        Token(R"({"sub":"s1","nonce":"other"})"),
        Token(R"({"sub":"s1","nonce":"N1"})"),
        Token(R"({"sub":"s1"})"),
        Token(R"({"sub":"s1","nonce":1})"),
        Token(R"({"sub":"s1","Nonce":"n1"})"),
        Token(R"({"sub":"s1","nonce":"n1","nonce":"n2"})"),
        Token("null"),
    };
    for (const auto& token : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(NextcloudService::ReadIdTokenClaims(token, "n1"), std::nullopt) << token.value_or("<absent>");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << token.value_or("<absent>");
    }
}

TEST(ReadIdTokenClaims, MalformedPayloadGivesALineOnStandardError)
{
    // Payloads that cannot be read give nullopt and a line on standard error: characters outside
    // base64url, a one-character payload, an empty payload, text that is not JSON, a numeric sub,
    // and '=' padding after the payload.
    const std::string cases[] = {
        "header.not*base64.sig",
        "header.a.sig",
        "header.",
        "header." + Base64UrlEncode("not json"),
        Token(R"({"sub":5,"nonce":"n1"})"),
        "header." + Base64UrlEncode(R"({"nonce":"n1"})") + "==.sig",
    };
    for (const auto& token : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(NextcloudService::ReadIdTokenClaims(token, "n1"), std::nullopt) << token;
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("ID Token konnte nicht gelesen werden: '"))
            << token;
    }
}

} // namespace
} // namespace nm
