#pragma once

#include "Platform/Process/OperatingSystem.hpp"

#include <optional>
#include <string>
#include <utility>

namespace nm {

// Opens addresses in the user's default browser through the system's own opener.
class LocalBrowser {
public:
    // The text for the player (absent when the opener was started) and a flag that is false only
    // when starting the opener failed. Returns without waiting for the opener.
    static std::pair<std::optional<std::string>, bool> OpenBrowser(const std::string& url);
    // The same decision for the given system.
    static std::pair<std::optional<std::string>, bool> OpenBrowser(const std::string& url, OperatingSystem system);
};

} // namespace nm
