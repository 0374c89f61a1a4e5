/*
 * Runs the browser login by the OpenID Connect authorization code flow with PKCE. A loopback
 * listener receives the provider's redirect on a second thread, while the calling thread opens the
 * browser, reopens it on request and enforces the time limit. The returned query must carry no
 * error, the state sent out and a code. The code is then redeemed with the verifier for a token,
 * and that token becomes the cloud client's bearer header before the user name is fetched. Once a
 * token exists, a local guard logs the service out again on every exit that does not reach the
 * end, including exceptions.
 */
#include "Service/NextcloudService.hpp"
#include "Platform/Crypto/Base64Url.hpp"
#include "Platform/Crypto/Digest.hpp"
#include "Platform/Crypto/RandomBytes.hpp"
#include "Platform/Http/HttpHeaders.hpp"
#include "Platform/Http/Uri.hpp"
#include "Platform/Net/TcpListener.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Web/LocalBrowser.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

namespace nm {

// Returns true only after the user name is fetched and stored. It returns false after a timeout, a
// refused or foreign answer, or a failed token or user-name step, each already reported to the
// window. An exception caught on the redirect thread is rethrown here, after the join.
bool NextcloudService::RunAuthorizationCodeFlow(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                                const WebFingerResponse& webFinger)
{
    // Stopped when the run ends, after the redirect wait below has been stopped and joined.
    TcpListener listener("127.0.0.1", 0);
    // Port 0 lets the system choose a free port, so the redirect URI is only known now. The token
    // request repeats this exact string, because the provider compares it with the one in the
    // authorization URL.
    const std::string redirectUri = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/oidc/callback";
    // Only the SHA-256 challenge of the verifier goes into the URL. The verifier itself is sent
    // when the code is redeemed, so a code without it is of no use.
    const std::string state = CreateRandomToken();
    const std::string codeVerifier = CreateRandomToken();
    const std::string codeChallenge = CreateCodeChallenge(codeVerifier);
    // Sent in the authorization URL and handed to FetchUserName together with the token.
    const std::string nonce = CreateRandomToken();
    // Dereferenced without a check: DoLogin calls this only after FetchWebFinger has refused
    // answers lacking this client id.
    const std::string clientIdOfCloud = *webFinger.OidcClientId(settings.WebFingerClientIdKey);
    const std::string authorizationUrl =
        BuildAuthorizationUrl(configuration, clientIdOfCloud, webFinger.OidcScopes(settings.WebFingerScopesKey),
                              redirectUri, state, codeChallenge, nonce);
    // Measured on the steady clock, so changes of the wall clock neither shorten nor extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + redirectTimeLimit;

    std::mutex waitMutex;
    std::condition_variable waitEnded;
    bool ended = false;
    std::optional<QueryParameters> parameters;
    std::exception_ptr waitError;
    // The thread's stop is the time limit; leaving the run fires it and joins the thread.
    std::jthread redirectWait([&](const std::stop_token& timeLimit) {
        try {
            // WaitForRedirect returns nothing once a stop is requested. That happens in the
            // timeout branch below, or through the jthread's destructor if this function leaves by
            // an exception.
            parameters = WaitForRedirect(listener, timeLimit);
        } catch (...) {
            waitError = std::current_exception();
        }
        // Setting `ended` under the mutex keeps the notification from falling between the main
        // loop's predicate check and its wait.
        std::lock_guard lock(waitMutex);
        ended = true;
        waitEnded.notify_all();
    });

    PhotinoExtensions::SendMessageText(window, "Warte darauf, dass sich eingeloggt wurde...");
    // Set so that the first pass of the loop opens the browser. A second DoLogin during this run
    // sets it again to reopen it.
    openBrowserRequested = true;
    // Wakes at least once a second, so a reopen request is served even when the redirect thread
    // sends no notification.
    while (true) {
        {
            std::lock_guard lock(waitMutex);
            if (ended) break;
        }
        // After the stop request the thread leaves its wait. `parameters` then normally stays
        // empty, which gives the timeout message below.
        if (std::chrono::steady_clock::now() >= deadline) {
            redirectWait.request_stop();
            break;
        }
        // The exchange clears the request as it reads it, so each request opens the browser only
        // once.
        if (openBrowserRequested.exchange(false)) {
            PhotinoExtensions::SendMessageText(window, "Rufe den Browser mit folgender URL auf:\n" + authorizationUrl);
            if (const std::optional<std::string> text = LocalBrowser::OpenBrowser(authorizationUrl).first)
                PhotinoExtensions::SendMessageText(window, *text);
        }
        std::unique_lock lock(waitMutex);
        // Sleeps until the next second or the deadline, whichever comes first. The predicate
        // covers spurious wakeups.
        waitEnded.wait_until(lock, std::min(std::chrono::steady_clock::now() + std::chrono::seconds(1), deadline),
                             [&] { return ended; });
    }
    // The join makes the thread's writes to `parameters` and `waitError` visible before they are
    // read here.
    redirectWait.join();
    if (waitError) std::rethrow_exception(waitError);

    if (!parameters) {
        PhotinoExtensions::SendMessageText(window, "...TIMEOUT - bitte erneut versuchen!");
        return false;
    }
    if (const auto error = parameters->find("error"); error != parameters->end()) {
        const auto description = parameters->find("error_description");
        PhotinoExtensions::SendMessageText(window,
                                           "Der Anmeldedienst hat den Login abgelehnt: '" + error->second + "' - '" +
                                               (description == parameters->end() ? "" : description->second) + "'");
        return false;
    }
    // A missing state counts the same as a different one: the redirect may belong to another
    // attempt.
    if (const auto returned = parameters->find("state"); returned == parameters->end() || returned->second != state) {
        PhotinoExtensions::SendMessageText(
            window, "Die Antwort des Anmeldedienstes gehört nicht zu diesem Login-Versuch. Login abgebrochen!");
        return false;
    }
    const auto code = parameters->find("code");
    if (code == parameters->end()) {
        PhotinoExtensions::SendMessageText(
            window, "Die Antwort des Anmeldedienstes enthält keinen Authorization Code. Login abgebrochen!");
        return false;
    }

    const std::optional<TokenResponse> token =
        RedeemAuthorizationCode(window, configuration, clientIdOfCloud, code->second, codeVerifier, redirectUri);
    // RedeemAuthorizationCode has already told the window why.
    if (!token) return false;
    // From here on a login that does not complete, however it ends, forgets and revokes the token.
    struct LogoutUnlessLoggedIn {
        NextcloudService& service;
        bool loggedIn = false;
        // Runs on every exit from here on, whether by return or exception (for example an
        // UnusableAnswer from SetAccessToken), unless the last step set `loggedIn`.
        ~LogoutUnlessLoggedIn()
        {
            if (!loggedIn) service.LogoutAfterFailedLogin();
        }
    } logout{*this};
    SetAccessToken(*token->AccessToken, *configuration.TokenEndpoint);

    const std::optional<std::string> name = FetchUserName(window, configuration, *token, nonce);
    if (!name) return false;
    {
        // `userName` is shared state, written under the same mutex as the token and configuration.
        std::lock_guard lock(stateMutex);
        userName = name;
    }
    PhotinoExtensions::SendMessageText(window, "Login erfolgreich als '" + *name + "'");
    // Brings the launcher's window in front of the browser.
    window.SetTopmost(true);
    // Raising and then lowering the flag at once brings the window forward without keeping it
    // above other windows.
    window.SetTopmost(false);
    logout.loggedIn = true;
    return true;
}

// Installs the token as the default "Authorization: Bearer …" header of cloudClient, so later
// cloud requests carry it. The provider's own requests go through plainClient without it.
void NextcloudService::SetAccessToken(const std::string& token, const std::string& tokenEndpoint)
{
    std::lock_guard lock(stateMutex);
    // Kept before the check, so that the logout of the failed login revokes it.
    accessToken = token;
    if (!IsValidHeaderValue(token))
        throw UnusableAnswer("The access token from '" + tokenEndpoint + "' holds a line break or a NUL character");
    cloudClient->SetDefaultHeader("Authorization", "Bearer " + token);
}

// Example: scopes {"profile"} give the scope "openid profile". Empty scopes fall back to
// DefaultScopes(), and "openid" is put first whenever it is missing.
std::string NextcloudService::BuildAuthorizationUrl(const OpenIdConfiguration& configuration,
                                                    const std::string& clientId, const std::vector<std::string>& scopes,
                                                    const std::string& redirectUri, const std::string& state,
                                                    const std::string& codeChallenge, const std::string& nonce)
{
    std::vector<std::string> requested = scopes.empty() ? DefaultScopes() : scopes;
    if (std::find(requested.begin(), requested.end(), "openid") == requested.end())
        requested.insert(requested.begin(), "openid");
    std::string scope;
    for (std::size_t i = 0; i < requested.size(); ++i)
        scope += (i == 0 ? "" : " ") + requested[i];

    const std::pair<std::string_view, std::string_view> parameters[] = {
        {"response_type", "code"},
        {"client_id", clientId},
        {"redirect_uri", redirectUri},
        {"scope", scope},
        {"state", state},
        {"nonce", nonce},
        {"code_challenge", codeChallenge},
        {"code_challenge_method", "S256"},
    };
    const std::string& endpoint = *configuration.AuthorizationEndpoint;
    // An endpoint that already holds a query gets the parameters joined with "&" instead of
    // opening a second "?".
    std::string url = endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&");
    // Only the values are escaped; the parameter names are written as they stand.
    for (std::size_t i = 0; i < std::size(parameters); ++i)
        url.append(i == 0 ? "" : "&")
            .append(parameters[i].first)
            .append("=")
            .append(EscapeDataString(parameters[i].second));
    return url;
}

std::string NextcloudService::CreateRandomToken()
{
    return Base64UrlEncode(RandomBytes(32));
}

// The S256 method: the SHA-256 of the verifier's text, base64url-encoded. This matches the
// "code_challenge_method" sent in the URL.
std::string NextcloudService::CreateCodeChallenge(const std::string& codeVerifier)
{
    return Base64UrlEncode(Digest(DigestAlgorithm::Sha256, codeVerifier));
}

// Posts the form to the token endpoint through plainClient, which carries no bearer header. It
// returns the answer only when it holds an access token; otherwise it reports and returns nothing.
std::optional<TokenResponse>
NextcloudService::RedeemAuthorizationCode(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                          const std::string& clientIdOfCloud, const std::string& code,
                                          const std::string& codeVerifier, const std::string& redirectUri)
{
    const HttpResponse response =
        plainClient->Post(*configuration.TokenEndpoint, HttpContent::FormUrlEncoded({
                                                            {"grant_type", "authorization_code"},
                                                            {"code", code},
                                                            {"redirect_uri", redirectUri},
                                                            {"client_id", clientIdOfCloud},
                                                            {"code_verifier", codeVerifier},
                                                        }));
    // Error answers of the token endpoint are JSON too: read whatever the status.
    std::optional<TokenResponse> token = ReadJson<TokenResponse>(window, response);
    if (token && token->AccessToken) return token;
    // Uses the endpoint's own "error" field when the body gave one, otherwise the HTTP reason
    // phrase. A body that yields no token object therefore reports the reason phrase with an empty
    // description.
    const std::string error = token && token->Error ? *token->Error : response.ReasonPhrase;
    const std::string description = token ? token->ErrorDescription.value_or("") : "";
    PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst hat keinen Access Token ausgestellt: '" + error +
                                                   "' - '" + description + "'");
    return std::nullopt;
}

} // namespace nm
