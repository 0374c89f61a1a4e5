/*
 * Builds Settings from the build's constants by position, so their order must follow the struct's
 * declaration.
 */
#include "Settings.hpp"

#include "BuildSettings.hpp"

namespace nm {

Settings Settings::FromBuild()
{
    return Settings{build::WebsiteOrigin,   build::CloudOrigin,      build::GitHubApiOrigin,
                    build::GitHubWebOrigin, build::LiveGameHost,     build::TestGameHost,
                    build::WebFingerClientIdKey, build::WebFingerScopesKey};
}

}  // namespace nm
