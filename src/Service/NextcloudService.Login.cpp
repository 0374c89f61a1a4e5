/*
 * Starts a login by discovery: the cloud's WebFinger answer names the issuer and this platform's
 * client id, and the issuer's OpenID configuration names the endpoints. Both are checked and
 * stored under the state mutex before the authorization code flow runs. Each fetch reports its own
 * failure to the window and returns nothing. Addresses from the provider must be https or loopback
 * http. HTTP, cancellation and unusable-answer exceptions become one failure message.
 */
#include "Service/NextcloudService.hpp"
#include "Platform/Errors.hpp"
#include "Platform/FlagReset.hpp"
#include "Platform/Http/Uri.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <algorithm>

namespace nm {

namespace {

// Sent as the "platform" parameter of the WebFinger request and named in its error message.
constexpr std::string_view Platform = "desktop";
// The platform's name in the server setting of its client id.
constexpr std::string_view PlatformInCapitals = "DESKTOP";

// Strips every trailing slash: "a/b//" gives "a/b" and "///" gives an empty view. Issuer
// comparisons therefore ignore trailing slashes.
std::string_view WithoutTrailingSlashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

} // namespace

// Returns true only when RunAuthorizationCodeFlow completed. Exceptions other than the three
// caught below reach the caller.
bool NextcloudService::DoLogin(PhotinoWindow& window)
{
    // Test and set in one step: of two logins that meet only one runs; the other has it open the
    // browser again.
    if (loginInProgress.exchange(true)) {
        openBrowserRequested = true;
        return false;
    }
    FlagReset reset(loginInProgress);
    // Shows the exception text in the window and makes the login count as failed.
    const auto failed = [&](const std::exception& error) {
        PhotinoExtensions::SendMessageText(window, "Fehler beim Login: '" + std::string(error.what()) + "'");
        return false;
    };
    try {
        std::optional<WebFingerResponse> webFinger = FetchWebFinger(window);
        if (!webFinger) return false;
        // FetchWebFinger returned nothing when no issuer was named, so the dereference cannot meet
        // an empty value.
        std::optional<OpenIdConfiguration> configuration = FetchOpenIdConfiguration(window, *webFinger->OidcIssuer());
        if (!configuration) return false;
        {
            std::lock_guard lock(stateMutex);
            openIdConfiguration = *configuration;
            // Stored before the flow runs, so they are already set if the flow fails later.
            clientId = webFinger->OidcClientId(settings.WebFingerClientIdKey);
        }
        return RunAuthorizationCodeFlow(window, *configuration, *webFinger);
    } catch (const HttpRequestError& error) {
        return failed(error);
    } catch (const OperationCanceled& error) {
        return failed(error);
    } catch (const UnusableAnswer& error) {
        return failed(error);
    }
}

// Throws UnusableAnswer, which DoLogin turns into a failure message.
void NextcloudService::RequireProviderAddress(std::string_view role, const std::string& address)
{
    if (!IsSecureOrLoopbackHttpUri(address))
        throw UnusableAnswer("The " + std::string(role) + " '" + address +
                             "' is no https address, nor an http address of this computer");
}

std::string NextcloudService::CloudOriginText() const
{
    return UriOrigin(settings.CloudOrigin);
}

std::optional<WebFingerResponse> NextcloudService::FetchWebFinger(PhotinoWindow& window)
{
    const std::string origin = CloudOriginText();
    // A path relative to cloudClient's base. The origin and relation are escaped; the platform
    // constant goes in as written.
    const HttpResponse response = cloudClient->Get("/.well-known/webfinger?resource=" + EscapeDataString(origin) +
                                                   "&rel=" + EscapeDataString(WebFingerResponse::IssuerRelation) +
                                                   "&platform=" + std::string(Platform));
    if (!response.IsSuccessStatusCode()) {
        PhotinoExtensions::SendMessageText(window, "Fehler bei der Kontaktaufnahme zu Nextcloud: GET '" +
                                                       response.RequestUri + "' - '" + response.ReasonPhrase + "'");
        return std::nullopt;
    }
    std::optional<WebFingerResponse> webFinger = ReadJson<WebFingerResponse>(window, response);
    if (!webFinger) return std::nullopt;
    if (!webFinger->OidcIssuer()) {
        PhotinoExtensions::SendMessageText(
            window, "Die Cloud '" + origin + "' nennt keinen OIDC Issuer. Bitte den Serverbetreiber informieren!");
        return std::nullopt;
    }
    // Looked up under the configured key, the same key RunAuthorizationCodeFlow uses.
    if (!webFinger->OidcClientId(settings.WebFingerClientIdKey)) {
        PhotinoExtensions::SendMessageText(
            window, "Die Cloud '" + origin + "' nennt keine OIDC Client ID für die Plattform '" +
                        std::string(Platform) + "'. Bitte den Serverbetreiber informieren (WEBFINGER_" +
                        std::string(PlatformInCapitals) + "_OIDC_CLIENT_ID)!");
        return std::nullopt;
    }
    return webFinger;
}

std::optional<OpenIdConfiguration> NextcloudService::FetchOpenIdConfiguration(PhotinoWindow& window,
                                                                              const std::string& issuer)
{
    RequireProviderAddress("issuer", issuer);
    // The added slash keeps the issuer's last path segment when the relative path is resolved. An
    // issuer path "/realms/main" gives "/realms/main/.well-known/openid-configuration"; without
    // the slash the result would be "/realms/.well-known/openid-configuration".
    const std::string base = std::string(WithoutTrailingSlashes(issuer)) + "/";
    const std::string address = ResolveUri(base, ".well-known/openid-configuration");
    const HttpResponse response = plainClient->Get(address);
    if (!response.IsSuccessStatusCode()) {
        PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst '" + address + "' antwortet nicht: '" +
                                                       response.ReasonPhrase + "'");
        return std::nullopt;
    }
    std::optional<OpenIdConfiguration> configuration = ReadJson<OpenIdConfiguration>(window, response);
    if (!configuration) return std::nullopt;
    // The configuration must name the issuer it was fetched for, ignoring trailing slashes only.
    if (!configuration->Issuer || WithoutTrailingSlashes(*configuration->Issuer) != WithoutTrailingSlashes(issuer)) {
        PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst '" + configuration->Issuer.value_or("") +
                                                       "' passt nicht zum erwarteten Issuer '" + issuer +
                                                       "'. Login abgebrochen!");
        return std::nullopt;
    }
    if (!configuration->AuthorizationEndpoint || !configuration->TokenEndpoint) {
        PhotinoExtensions::SendMessageText(window,
                                           "Der Anmeldedienst '" + issuer +
                                               "' nennt keinen Authorization- oder Token-Endpunkt. Login abgebrochen!");
        return std::nullopt;
    }
    RequireProviderAddress("token endpoint", *configuration->TokenEndpoint);
    if (configuration->UserInfoEndpoint) RequireProviderAddress("user-info endpoint", *configuration->UserInfoEndpoint);
    // Only a warning, and only when the provider lists its methods without "S256". An absent list
    // passes silently.
    if (const auto& methods = configuration->CodeChallengeMethodsSupported;
        methods && std::find(methods->begin(), methods->end(), std::optional<std::string>("S256")) == methods->end()) {
        PhotinoExtensions::SendMessageText(window, "Der Anmeldedienst '" + issuer +
                                                       "' unterstützt laut eigener Angabe kein PKCE mit S256 - der "
                                                       "Login wird vermutlich fehlschlagen.");
    }
    return configuration;
}

} // namespace nm
