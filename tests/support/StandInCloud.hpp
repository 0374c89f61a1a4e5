#pragma once

#include "LocalHttpServer.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nm::test {

// The world's cloud server as the launcher meets it, on the scriptable local server: WebFinger names
// the OpenID Connect issuer and, under the build's property keys, the client id and the scopes.
class StandInCloud {
public:
    // Port 0 lets the system choose one; the loopback launchers use NM_LOOPBACK_CLOUD_PORT.
    explicit StandInCloud(int port = 0);

    // The WebFinger document for this issuer and client id; scopes as the property's JSON value.
    static nlohmann::json WebFingerDocument(const std::string& issuer, const std::string& clientId,
                                            const nlohmann::json& scopes = {"openid", "profile", "email"});
    // WebFinger answers with the document.
    void SetWebFinger(const nlohmann::json& document);
    // WebFinger answers with this route (its method and path are set here).
    void SetWebFingerRoute(HttpRoute route);
    // Further routes of the cloud, answered beside WebFinger.
    void SetRoutes(std::vector<HttpRoute> routes);

    LocalHttpServer& Server() { return server_; }
    std::string Origin() const { return server_.Origin(); }

private:
    void Publish();

    LocalHttpServer server_;
    HttpRoute webFinger_;
    std::vector<HttpRoute> routes_;
};

} // namespace nm::test
