#pragma once

#include "ChildProcess.hpp"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nm::test {

// The real OpenID Connect provider of the login tests (tests/fixtures/oidc/provider.mjs) on
// 127.0.0.1, started by the constructor (waiting up to 20 seconds for its port) and killed by the
// destructor. Its one client is public and native; any login name logs in with any password.
class OidcProvider {
public:
    explicit OidcProvider(std::string clientId = "nmlauncher");

    // "http://127.0.0.1:PORT", without trailing slash.
    std::string Issuer() const;
    int Port() const { return port_; }
    const std::string& ClientId() const { return clientId_; }
    // How many of the access tokens issued so far the provider still accepts.
    int ActiveAccessTokens() const;
    // Every access token issued so far.
    std::vector<std::string> IssuedAccessTokens() const;
    std::string StdErr() const { return process_->StdErr(); }

private:
    std::string clientId_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The directory of the stand-in browser opener ("xdg-open" in headless Chromium), to be put first
// on the launcher's search path.
std::filesystem::path StandInBrowserDirectory();

// The search path with the stand-in browser opener in front.
std::string PathWithStandInBrowser();

// The stand-in browser's log (NM_TEST_BROWSER_LOG): one object per opening, in order; empty while
// there is none.
std::vector<nlohmann::json> StandInBrowserOpenings(const std::filesystem::path& log);

} // namespace nm::test
