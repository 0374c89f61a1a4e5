#include "Settings.hpp"

// Compiled once per executable, with the values of its build as definitions.
namespace nm {

Settings Settings::FromBuild()
{
    return Settings{NM_SETTING_VERSION,           NM_SETTING_WEBSITE_ORIGIN,          NM_SETTING_CLOUD_ORIGIN,
                    NM_SETTING_GITHUB_API_ORIGIN, NM_SETTING_GITHUB_WEB_ORIGIN,       NM_SETTING_LIVE_GAME_HOST,
                    NM_SETTING_TEST_GAME_HOST,    NM_SETTING_WEBFINGER_CLIENT_ID_KEY, NM_SETTING_WEBFINGER_SCOPES_KEY};
}

} // namespace nm
