/*
 * Wraps LocalHttpServer so that the WebFinger route and the test's other routes can be replaced
 * independently. Each setter stores its own part, and Publish then hands the server the whole list
 * again, with WebFinger first.
 */
#include "StandInCloud.hpp"

namespace nm::test {

StandInCloud::StandInCloud(int port) : server_({}, port) {}

nlohmann::json StandInCloud::WebFingerDocument(const std::string& issuer, const std::string& clientId,
                                               const nlohmann::json& scopes)
{
    return {
        {"subject", "acct:nebelmoor"},
        {"links", {{{"rel", "http://openid.net/specs/connect/1.0/issuer"}, {"href", issuer}}}},
        {"properties", {{NM_WEBFINGER_CLIENT_ID_KEY_TEXT, clientId}, {NM_WEBFINGER_SCOPES_KEY_TEXT, scopes}}},
    };
}

void StandInCloud::SetWebFinger(const nlohmann::json& document)
{
    SetWebFingerRoute(HttpRoute{.Headers = {{"Content-Type", "application/jrd+json"}}, .Body = document.dump()});
}

void StandInCloud::SetWebFingerRoute(HttpRoute route)
{
    // Method and path are forced here, so the caller's route supplies only the answer.
    route.Method = "GET";
    route.Path = "/.well-known/webfinger";
    webFinger_ = std::move(route);
    Publish();
}

void StandInCloud::SetRoutes(std::vector<HttpRoute> routes)
{
    routes_ = std::move(routes);
    Publish();
}

void StandInCloud::Publish()
{
    // Until a WebFinger setter has run, webFinger_ is a default-constructed route and is published
    // as it is.
    std::vector<HttpRoute> all{webFinger_};
    all.insert(all.end(), routes_.begin(), routes_.end());
    server_.SetRoutes(all);
}

} // namespace nm::test
