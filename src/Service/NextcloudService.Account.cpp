/*
 * Handles the account side of the login: finding the user name and logging out. ReadIdTokenClaims
 * decodes the ID token's middle base64url part and accepts its claims only when their nonce
 * matches. FetchUserName uses those claims when they name a user and otherwise queries the
 * userinfo endpoint with the access token, telling the page about each failure. Logout copies its
 * inputs under stateMutex, then sends the revocation outside the lock and clears the login state
 * however the request ends.
 */
#include "Service/NextcloudService.hpp"
#include "Platform/Crypto/Base64Url.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Http/HttpStatus.hpp"
#include "Platform/Json/JsonNode.hpp"
#include "Web/AotLeanSerializationContext.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <iostream>

namespace nm {

namespace {

// True when the claims object's member named exactly "nonce" (the last one, when repeated) is
// this string.
bool CarriesNonce(const JsonNode& claims, const std::string& nonce)
{
    // When "nonce" appears more than once, the last member wins, because the loop keeps
    // overwriting found.
    const JsonNode* found = nullptr;
    for (const JsonMember& member : claims.Members())
        if (member.Name == "nonce") found = &member.Value;
    // A nonce that is not a string, such as a number, never matches.
    return found && found->GetKind() == JsonNode::Kind::String && found->AsString() == nonce;
}

void ReportLogoutFailure(const std::exception& error)
{
    std::cerr << "Logout fehlgeschlagen: '" + std::string(error.what()) + "'\n";
}

} // namespace

std::optional<UserInfoResponse> NextcloudService::ReadIdTokenClaims(const std::optional<std::string>& idToken,
                                                                    const std::string& nonce)
{
    if (!idToken) return std::nullopt;
    // Example: for "a.b.c" the first dot is at 1, rest is "b.c" and the payload is "b". Without a
    // second dot the payload runs to the end, so "a.b" also gives "b".
    const std::size_t firstDot = idToken->find('.');
    if (firstDot == std::string::npos) return std::nullopt;
    const std::string_view rest = std::string_view(*idToken).substr(firstDot + 1);
    const std::string_view payload = rest.substr(0, rest.find('.'));
    try {
        const std::string json = Base64UrlDecode(payload);
        std::optional<UserInfoResponse> claims =
            AotLeanSerializationContext::Default().Deserialize<UserInfoResponse>(json);
        // The nonce is checked on the raw JSON, parsed a second time, rather than on the typed
        // claims.
        if (!claims || !CarriesNonce(JsonNode::Parse(json), nonce)) return std::nullopt;
        return claims;
    } catch (const FormatError& error) {
        std::cerr << "ID Token konnte nicht gelesen werden: '" + std::string(error.what()) + "'\n";
    } catch (const JsonError& error) {
        std::cerr << "ID Token konnte nicht gelesen werden: '" + std::string(error.what()) + "'\n";
    }
    return std::nullopt;
}

std::optional<std::string> NextcloudService::FetchUserName(PhotinoWindow& window,
                                                           const OpenIdConfiguration& configuration,
                                                           const TokenResponse& token, const std::string& nonce)
{
    // Claims that carry a user name are used directly, without any request.
    if (const std::optional<UserInfoResponse> claims = ReadIdTokenClaims(token.IdToken, nonce);
        claims && claims->UserName())
        return claims->UserName();
    if (!configuration.UserInfoEndpoint) {
        PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst nennt weder einen Benutzernamen im ID Token noch "
                                                   "einen Userinfo-Endpunkt. Login abgebrochen!");
        return std::nullopt;
    }
    HttpRequest request{.Method = "GET", .Uri = *configuration.UserInfoEndpoint};
    // With no access token the header is "Bearer " followed by nothing.
    request.Headers.Set("Authorization", "Bearer " + token.AccessToken.value_or(""));
    const HttpResponse response = plainClient->Send(std::move(request));
    if (!response.IsSuccessStatusCode()) {
        PhotinoExtensions::SendMessageText(window, "Der Benutzername konnte nicht abgefragt werden: '" +
                                                       response.ReasonPhrase + "'");
        return std::nullopt;
    }
    const std::optional<UserInfoResponse> userInfo = ReadJson<UserInfoResponse>(window, response);
    if (!userInfo || !userInfo->UserName()) {
        PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst nennt keinen Benutzernamen. Login abgebrochen!");
        return std::nullopt;
    }
    return userInfo->UserName();
}

void NextcloudService::Logout()
{
    // Copies are taken under the lock so that the network request runs without holding stateMutex.
    std::optional<std::string> revocationEndpoint;
    std::optional<std::string> token;
    std::optional<std::string> client;
    {
        std::lock_guard lock(stateMutex);
        if (openIdConfiguration) revocationEndpoint = openIdConfiguration->RevocationEndpoint;
        token = accessToken;
        client = clientId;
    }
    // The login is forgotten however the revocation ends.
    struct Forget {
        NextcloudService& service;
        ~Forget()
        {
            std::lock_guard lock(service.stateMutex);
            service.accessToken.reset();
            service.spaceId.reset();
            // The cloud client's default header is dropped with the token, so later requests do
            // not carry the old token.
            service.cloudClient->RemoveDefaultHeader("Authorization");
            service.userName.reset();
        }
    } forget{*this};
    // Without all three values nothing is revoked, but the state is still cleared.
    if (!revocationEndpoint || !token || !client) return;
    try {
        RequireProviderAddress("revocation endpoint", *revocationEndpoint);
        const HttpResponse response = plainClient->Post(*revocationEndpoint, HttpContent::FormUrlEncoded({
                                                                                 {"token", *token},
                                                                                 {"token_type_hint", "access_token"},
                                                                                 {"client_id", *client},
                                                                             }));
        // Any status, error codes included, is only printed; nothing is retried.
        std::cout << "Logout Ergebnis: '" + HttpStatusName(response.StatusCode) + "'" << std::endl;
    } catch (const HttpRequestError& error) {
        ReportLogoutFailure(error);
    } catch (const UnusableAnswer& error) {
        ReportLogoutFailure(error);
    }
}

void NextcloudService::LogoutAfterFailedLogin() noexcept
{
    // Every std::exception is caught, so this cleanup path cannot throw.
    try {
        Logout();
    } catch (const std::exception& error) {
        ReportLogoutFailure(error);
    }
}

} // namespace nm
