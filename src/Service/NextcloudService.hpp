#pragma once

#include "Platform/Http/HttpClient.hpp"
#include "Settings.hpp"
#include "Web/DTO/OpenIdConfiguration.hpp"
#include "Web/DTO/TokenResponse.hpp"
#include "Web/DTO/UserInfoResponse.hpp"
#include "Web/DTO/WebFingerResponse.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

class PhotinoWindow;
class TcpListener;
class TcpConnection;

// The world's cloud: the login through OpenID Connect in the system browser and the logout.
// Created once by LauncherService and kept for the whole run.
class NextcloudService {
public:
    using QueryParameters = std::map<std::string, std::string>;

    // redirectTimeLimit bounds the wait for the browser's redirect to the loopback listener.
    explicit NextcloudService(const Settings& settings,
                              std::chrono::milliseconds redirectTimeLimit = std::chrono::seconds(600));
    ~NextcloudService();
    NextcloudService(const NextcloudService&) = delete;
    NextcloudService& operator=(const NextcloudService&) = delete;

    // True once the user is logged in and named. False at once, without a page text, while another
    // login runs (that one opens the browser again); false after every failure told to the page.
    bool DoLogin(PhotinoWindow& window);
    // Revokes the access token when the provider names a revocation endpoint, and forgets the login.
    void Logout();
    // The logged-in user's name; set means logged in.
    std::optional<std::string> UserName() const;

    // The scopes asked for when WebFinger names none.
    static const std::vector<std::string>& DefaultScopes();

    // Reads an answer of the cloud or the provider as a record, whatever its status. Absent only
    // after the page has been told: "Unverständliche Antwort von '...' - '...'".
    template <class T> static std::optional<T> ReadJson(PhotinoWindow& window, const HttpResponse& response);

    // The authorization address: the endpoint, then the eight parameters in their fixed order.
    static std::string BuildAuthorizationUrl(const OpenIdConfiguration& configuration, const std::string& clientId,
                                             const std::vector<std::string>& scopes, const std::string& redirectUri,
                                             const std::string& state, const std::string& codeChallenge,
                                             const std::string& nonce);
    // 32 random bytes in base64url without padding: 43 characters.
    static std::string CreateRandomToken();
    // Base64url SHA-256 of the verifier (PKCE method S256).
    static std::string CreateCodeChallenge(const std::string& codeVerifier);
    // The claims of an ID token when their "nonce" equals this one; never throws for a malformed token.
    static std::optional<UserInfoResponse> ReadIdTokenClaims(const std::optional<std::string>& idToken,
                                                             const std::string& nonce);

    // Answers the browser's requests one at a time until the callback arrives; absent when the
    // wait ended without one (the stop fired, or the listener failed).
    static std::optional<QueryParameters> WaitForRedirect(TcpListener& listener, std::stop_token stop);
    static void WriteRedirectPage(TcpConnection& connection, std::string_view status, std::string_view message,
                                  std::stop_token stop);
    static QueryParameters ParseQuery(std::string_view query);

private:
    // Discovery and entry.
    std::optional<WebFingerResponse> FetchWebFinger(PhotinoWindow& window);
    std::optional<OpenIdConfiguration> FetchOpenIdConfiguration(PhotinoWindow& window, const std::string& issuer);
    // The cloud's origin as scheme, "://", host and a port other than the scheme's default.
    std::string CloudOriginText() const;

    // The authorization code flow.
    bool RunAuthorizationCodeFlow(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                  const WebFingerResponse& webFinger);
    std::optional<TokenResponse> RedeemAuthorizationCode(PhotinoWindow& window,
                                                         const OpenIdConfiguration& configuration,
                                                         const std::string& clientId, const std::string& code,
                                                         const std::string& codeVerifier,
                                                         const std::string& redirectUri);
    // Keeps the token for the cloud's requests.
    void SetAccessToken(const std::string& token);

    // The user's name and the logout.
    std::optional<std::string> FetchUserName(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                             const TokenResponse& token, const std::string& nonce);

    Settings settings;
    std::chrono::milliseconds redirectTimeLimit;
    // The cloud server: request logging, base address, "OCS-APIREQUEST" and, while logged in,
    // Authorization.
    std::unique_ptr<HttpClient> cloudClient;
    // The OpenID Connect provider: no logging, no base address, no default headers.
    std::unique_ptr<HttpClient> plainClient;

    // Guards the login state below; the flows of the run share it.
    mutable std::mutex stateMutex;
    std::optional<OpenIdConfiguration> openIdConfiguration;
    std::optional<std::string> clientId;
    // Held in memory only.
    std::optional<std::string> accessToken;
    std::optional<std::string> spaceId;
    std::optional<std::string> userName;

    std::atomic<bool> loginInProgress{false};
    std::atomic<bool> openBrowserRequested{false};
};

} // namespace nm
