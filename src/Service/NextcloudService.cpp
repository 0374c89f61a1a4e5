/*
 * Builds the service and holds its shared helpers. The constructor creates two HTTP clients:
 * cloudClient, with request logging, the cloud's base address and a header on every request, and
 * plainClient for the provider. webDavClient is built on cloudClient from its default member
 * initialiser. ReadJson turns any answer into a record or tells the page it could not. It is
 * defined here, so each record type used elsewhere is instantiated explicitly at the end.
 */
#include "Service/NextcloudService.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Platform/Http/TextDecoding.hpp"
#include "Service/HttpLoggingHandler.hpp"
#include "Web/AotLeanSerializationContext.hpp"
#include "Web/DTO/DrivesResponse.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <iostream>

namespace nm {

NextcloudService::NextcloudService(const Settings& settings_, std::chrono::milliseconds redirectTimeLimit_)
    : settings(settings_), redirectTimeLimit(redirectTimeLimit_),
      cloudClient(
          std::make_unique<HttpClient>(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()),
                                       HttpClientOptions{.BaseAddress = settings_.CloudOrigin})),
      plainClient(std::make_unique<HttpClient>(std::make_unique<HttpClientHandler>()))
{
    // Set once here, so it goes with every cloud request.
    cloudClient->SetDefaultHeader("OCS-APIREQUEST", "true");
}

NextcloudService::~NextcloudService() = default;

std::optional<std::string> NextcloudService::UserName() const
{
    // Locked because the login flows write userName while the page may read it.
    std::lock_guard lock(stateMutex);
    return userName;
}

const std::vector<std::string>& NextcloudService::DefaultScopes()
{
    static const std::vector<std::string> scopes{"openid", "profile", "email"};
    return scopes;
}

template <class T> std::optional<T> NextcloudService::ReadJson(PhotinoWindow& window, const HttpResponse& response)
{
    std::optional<T> record;
    try {
        record =
            AotLeanSerializationContext::Default().Deserialize<T>(ReadJsonBodyAsText(response.Body, response.Headers));
    } catch (const JsonError& error) {
        // A parse failure goes only to standard error; record stays empty and the page text below
        // follows.
        std::cerr << "Antwort von '" + response.RequestUri + "' konnte nicht gelesen werden: '" + error.what() + "'\n";
    }
    if (!record)
        PhotinoExtensions::SendMessageText(window, "Unverständliche Antwort von '" + response.RequestUri + "' - '" +
                                                       response.ReasonPhrase + "'");
    return record;
}

// The template body lives in this file, so every record type read elsewhere needs a line here; a
// new type without one fails at link time.
template std::optional<WebFingerResponse> NextcloudService::ReadJson(PhotinoWindow&, const HttpResponse&);
template std::optional<OpenIdConfiguration> NextcloudService::ReadJson(PhotinoWindow&, const HttpResponse&);
template std::optional<TokenResponse> NextcloudService::ReadJson(PhotinoWindow&, const HttpResponse&);
template std::optional<UserInfoResponse> NextcloudService::ReadJson(PhotinoWindow&, const HttpResponse&);
template std::optional<DrivesResponse> NextcloudService::ReadJson(PhotinoWindow&, const HttpResponse&);

} // namespace nm
