#pragma once

#include <string>

namespace nm {

// The settings of the build: the launcher's own version and the addresses the services talk to.
// Each executable is linked with the values of its build; tests build variants that point at
// servers on 127.0.0.1.
struct Settings {
    std::string Version;
    std::string WebsiteOrigin;
    std::string CloudOrigin;
    std::string GitHubApiOrigin;
    std::string GitHubWebOrigin;
    std::string LiveGameHost;
    std::string TestGameHost;
    std::string WebFingerClientIdKey;
    std::string WebFingerScopesKey;

    static Settings FromBuild();
};

} // namespace nm
