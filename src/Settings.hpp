#pragma once

#include <string>

namespace nm {

// The addresses the services talk to. Defaults come from the build; tests point them at
// servers on 127.0.0.1.
struct Settings {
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

}  // namespace nm
