#pragma once

#include "Service/NextcloudService.hpp"

#include <string>

namespace nm {

// Stands in for the login where a test or benchmark runs the client-file mirror on its own: gives
// the cloud client the bearer token that the WebDAV peer expects.
class NextcloudServiceTestAccess {
public:
    static void LogIn(NextcloudService& service, const std::string& token)
    {
        service.cloudClient->SetDefaultHeader("Authorization", "Bearer " + token);
    }
};

} // namespace nm
