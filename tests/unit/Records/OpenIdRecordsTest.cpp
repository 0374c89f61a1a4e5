/*
 * Tests of the lean records for an OpenID Connect exchange: the discovery document, the token
 * endpoint answer and the user-info claims. Each test reads through Lean<T> or writes through
 * LeanWritten. The tests fix which JSON names fill which members, in any letter case. Undeclared
 * members of any kind are skipped, and declared members of the wrong JSON kind throw JsonError.
 * They also check that the computed UserName() picks its source in a set order.
 */
#include "../Platform/Json/JsonLines.hpp"
#include "LeanReading.hpp"

using namespace nm;

// Undeclared members holding arrays, objects, booleans or a fractional number are skipped without
// error, while the declared endpoints and string lists are filled.
TEST(OpenIdConfigurationRecord, ReadsADiscoveryDocumentAndSkipsTheRest)
{
    const auto config = Lean<OpenIdConfiguration>(R"({
      "issuer": "https://id.example.invalid/realms/nebelmoor",
      "authorization_endpoint": "https://id.example.invalid/auth",
      "token_endpoint": "https://id.example.invalid/token",
      "introspection_endpoint": "https://id.example.invalid/token/introspect",
      "userinfo_endpoint": "https://id.example.invalid/userinfo",
      "end_session_endpoint": "https://id.example.invalid/logout",
      "jwks_uri": "https://id.example.invalid/certs",
      "grant_types_supported": ["authorization_code", "refresh_token"],
      "response_types_supported": ["code", "none", "id_token"],
      "subject_types_supported": ["public", "pairwise"],
      "id_token_signing_alg_values_supported": ["PS384", "RS256"],
      "claims_supported": ["aud", "sub", "iss", "auth_time", "name", "preferred_username", "email"],
      "claims_parameter_supported": true,
      "scopes_supported": ["openid", "profile", "email", "offline_access"],
      "request_uri_parameter_supported": true,
      "mtls_endpoint_aliases": {"token_endpoint": "https://mtls.example.invalid/token"},
      "revocation_endpoint": "https://id.example.invalid/revoke",
      "backchannel_logout_supported": true,
      "code_challenge_methods_supported": ["plain", "S256"],
      "max_age": 3600.5
    })");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Issuer, "https://id.example.invalid/realms/nebelmoor");
    EXPECT_EQ(config->AuthorizationEndpoint, "https://id.example.invalid/auth");
    EXPECT_EQ(config->TokenEndpoint, "https://id.example.invalid/token");
    EXPECT_EQ(config->UserInfoEndpoint, "https://id.example.invalid/userinfo");
    EXPECT_EQ(config->RevocationEndpoint, "https://id.example.invalid/revoke");
    EXPECT_EQ(config->EndSessionEndpoint, "https://id.example.invalid/logout");
    ASSERT_TRUE(config->ScopesSupported);
    EXPECT_EQ(config->ScopesSupported->size(), 4u);
    ASSERT_TRUE(config->CodeChallengeMethodsSupported);
    EXPECT_EQ(config->CodeChallengeMethodsSupported->back(), "S256");
}

// Name matching ignores letter case but keeps the underscores, so AUTHORIZATION_ENDPOINT and
// Token_Endpoint fill the same members as the lower-case names.
TEST(OpenIdConfigurationRecord, NamesInOtherLetterCaseFillTheSameMembers)
{
    const auto config = Lean<OpenIdConfiguration>(
        R"({"Issuer": "i", "AUTHORIZATION_ENDPOINT": "a", "Token_Endpoint": "t", "USERINFO_endpoint": "u"})");
    EXPECT_EQ(config->Issuer, "i");
    EXPECT_EQ(config->AuthorizationEndpoint, "a");
    EXPECT_EQ(config->TokenEndpoint, "t");
    EXPECT_EQ(config->UserInfoEndpoint, "u");
}

// A missing or null list leaves the member absent, while [] gives a present, empty list. A null
// item inside a list is kept as an empty entry, so the list still has 2 items.
TEST(OpenIdConfigurationRecord, KeepsAbsentAndEmptyListsApart)
{
    EXPECT_FALSE(Lean<OpenIdConfiguration>("{}")->CodeChallengeMethodsSupported);
    EXPECT_FALSE(
        Lean<OpenIdConfiguration>(R"({"code_challenge_methods_supported": null})")->CodeChallengeMethodsSupported);
    const auto empty = Lean<OpenIdConfiguration>(R"({"code_challenge_methods_supported": []})");
    ASSERT_TRUE(empty->CodeChallengeMethodsSupported);
    EXPECT_TRUE(empty->CodeChallengeMethodsSupported->empty());
    const auto withNull = Lean<OpenIdConfiguration>(R"({"scopes_supported": ["openid", null]})");
    ASSERT_EQ(withNull->ScopesSupported->size(), 2u);
    EXPECT_EQ((*withNull->ScopesSupported)[1], std::nullopt);
}

// A number, an object, a single string in place of a list, a number inside a list, and a nested
// list are each refused.
TEST(OpenIdConfigurationRecord, RefusesMembersOfTheWrongKind)
{
    const std::string_view refused[] = {
        R"({"issuer": 1})",
        R"({"token_endpoint": {"url": "t"}})",
        R"({"scopes_supported": "openid profile"})",
        R"({"scopes_supported": [1]})",
        R"({"code_challenge_methods_supported": [["S256"]]})",
    };
    for (std::string_view json : refused)
        EXPECT_THROW(Lean<OpenIdConfiguration>(json), JsonError) << json;
}

// expires_in accepts only a JSON integer within 32 bits, or null. A quoted number, 300.5, 300.0,
// 3e2, 2147483648 and true each throw a JsonError whose text names the path $.expires_in.
TEST(TokenResponseRecord, ReadsExpiresInOnlyFromA32BitIntegerNumber)
{
    struct Case {
        std::string_view value;
        bool readable;
        std::optional<std::int32_t> expiresIn;
    };
    const Case cases[] = {
        {"300", true, 300},           {"0", true, 0},         {"2147483647", true, 2147483647},
        {"null", true, std::nullopt}, {"\"300\"", false, {}}, {"300.5", false, {}},
        {"300.0", false, {}},         {"3e2", false, {}},     {"2147483648", false, {}},
        {"true", false, {}},
    };
    // The other members, including the undeclared not-before-policy and session_state, stay the
    // same in every case, so only expires_in decides the outcome.
    for (const Case& c : cases) {
        const std::string json = R"({"access_token": "eyJhbGciOi", "token_type": "Bearer", "expires_in": )" +
                                 std::string(c.value) + R"(, "not-before-policy": 0, "session_state": "x"})";
        if (c.readable) {
            const auto token = Lean<TokenResponse>(json);
            ASSERT_TRUE(token) << json;
            EXPECT_EQ(token->ExpiresIn, c.expiresIn) << json;
            EXPECT_EQ(token->AccessToken, "eyJhbGciOi") << json;
        } else {
            EXPECT_NE(LeanError<TokenResponse>(json).find("$.expires_in"), std::string::npos) << json;
        }
    }
    // An empty object leaves ExpiresIn absent instead of zero.
    EXPECT_EQ(Lean<TokenResponse>("{}")->ExpiresIn, std::nullopt);
}

// The same record holds both answers: a success fills the token members and leaves Error absent,
// and an error answer fills Error and ErrorDescription and leaves AccessToken absent.
TEST(TokenResponseRecord, ReadsSuccessAndErrorForms)
{
    const auto success = Lean<TokenResponse>(R"({"access_token": "a", "token_type": "Bearer", "expires_in": 300,
        "refresh_token": "r", "id_token": "h.p.s", "scope": "openid profile", "refresh_expires_in": 1800})");
    EXPECT_EQ(success->TokenType, "Bearer");
    EXPECT_EQ(success->RefreshToken, "r");
    EXPECT_EQ(success->IdToken, "h.p.s");
    EXPECT_EQ(success->Scope, "openid profile");
    EXPECT_EQ(success->Error, std::nullopt);

    const auto failure = Lean<TokenResponse>(R"({"error": "invalid_grant", "error_description": "Code not valid"})");
    EXPECT_EQ(failure->AccessToken, std::nullopt);
    EXPECT_EQ(failure->Error, "invalid_grant");
    EXPECT_EQ(failure->ErrorDescription, "Code not valid");
}

// All eight members are written in this order under their snake_case names, with absent ones
// written as null.
TEST(TokenResponseRecord, WritesItsJsonNames)
{
    TokenResponse token;
    token.AccessToken = "a";
    token.ExpiresIn = 300;
    EXPECT_EQ(LeanWritten(token), JsonLines({
                                      "{",
                                      R"(  "access_token": "a",)",
                                      R"(  "token_type": null,)",
                                      R"(  "expires_in": 300,)",
                                      R"(  "refresh_token": null,)",
                                      R"(  "id_token": null,)",
                                      R"(  "scope": null,)",
                                      R"(  "error": null,)",
                                      R"(  "error_description": null)",
                                      "}",
                                  }));
}

// UserName() returns the first present value of preferred_username, email and sub. An empty string
// counts as present and stops the search, while a null counts as missing and moves on. name never
// takes part, and a property called UserName is not read.
TEST(UserInfoRecord, UserNamePrefersTheUserNameThenTheMailThenTheSubject)
{
    struct Case {
        std::string_view json;
        std::optional<std::string> userName;
    };
    const Case cases[] = {
        {R"({"sub": "s", "preferred_username": "p", "email": "e"})", "p"},
        {R"({"sub": "s", "email": "e"})", "e"},
        {R"({"sub": "s"})", "s"},
        {R"({})", std::nullopt},
        {R"({"name": "Spieler"})", std::nullopt},
        {R"({"sub": "s", "preferred_username": "", "email": "e"})", ""},
        {R"({"sub": "s", "preferred_username": null, "email": ""})", ""},
        {R"({"sub": "s", "UserName": "u"})", "s"},
        {R"({"SUB": "s", "Preferred_Username": "p"})", "p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lean<UserInfoResponse>(c.json)->UserName(), c.userName) << c.json;
}

// ID-token claims such as exp, aud, email_verified and a fractional acr are skipped without error,
// while a non-string sub or a list in email is refused.
TEST(UserInfoRecord, ReadsIdTokenClaimsWithMembersOfEveryKind)
{
    const auto claims = Lean<UserInfoResponse>(R"({
      "exp": 1709316309, "iat": 1709316009, "auth_time": 1709316000, "jti": "a1",
      "iss": "https://id.example.invalid", "aud": ["nmlauncher", "account"], "typ": "ID", "azp": "nmlauncher",
      "nonce": "n", "at_hash": "h", "email_verified": true, "acr": 1.0,
      "sub": "7f6c", "name": "Sp Ieler", "preferred_username": "spieler", "email": "spieler@example.invalid"
    })");
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->Subject, "7f6c");
    EXPECT_EQ(claims->Name, "Sp Ieler");
    EXPECT_EQ(claims->Email, "spieler@example.invalid");
    EXPECT_EQ(claims->UserName(), "spieler");

    EXPECT_THROW(Lean<UserInfoResponse>(R"({"sub": 7})"), JsonError);
    EXPECT_THROW(Lean<UserInfoResponse>(R"({"email": ["a"]})"), JsonError);
}

// UserName() is computed from the other members and is not written, so only the four stored
// members appear, absent ones as null.
TEST(UserInfoRecord, TheComputedUserNameIsNotWritten)
{
    UserInfoResponse info;
    info.PreferredUsername = "p";
    EXPECT_EQ(LeanWritten(info), JsonLines({
                                     "{",
                                     R"(  "sub": null,)",
                                     R"(  "preferred_username": "p",)",
                                     R"(  "name": null,)",
                                     R"(  "email": null)",
                                     "}",
                                 }));
}
