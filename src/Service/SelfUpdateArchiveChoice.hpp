#pragma once

#include "Web/DTO/LauncherDownloadsResponse.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nm {

// A launcher's four-part version, compared part by part from Major to Revision.
struct LauncherVersion {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Build = 0;
    int32_t Revision = 0;

    auto operator<=>(const LauncherVersion&) const = default; // NOLINT(modernize-use-nullptr): a false alarm on <=>
    // The four parts in decimal without leading zeros, joined by ".".
    std::string ToString() const;
};

// A published launcher archive picked for one system.
struct LauncherArchive {
    LauncherDownloadsResponse::DownloadFile File;
    LauncherVersion Version;
};

// The archive tag of the running system: "win", "linux" or "osx"; none on any other system.
std::optional<std::string> CurrentPlatformTag();

// The entry whose name "NMLauncher-<version>-<platform>-x64.zip" (letters in either ASCII case)
// names the given platform with the highest version; of equal versions the first listed wins.
// Null entries and names whose version has a part that is not plain ASCII digits or exceeds
// 2,147,483,647 are skipped. Nothing when there is no such entry or the chosen one has no address.
std::optional<LauncherArchive> ChooseLauncherArchive(const std::optional<LauncherDownloadsResponse>& list,
                                                     std::string_view platformTag);

} // namespace nm
