#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nm {

// What the launcher takes from the GitHub REST API's answer about the plug-in's latest release.
struct PluginRelease {
    // "tag_name"; nothing for JSON null.
    std::optional<std::string> Tag;
    // "browser_download_url" of the first asset whose "name" starts with "NMCUOPlugin" and ends with
    // ".zip" (ASCII letters in any case); nothing when no asset matched or the address is null.
    std::optional<std::string> DownloadUrl;

    // Reads the answer by exact member names. Throws JsonError for text that is no JSON, a top level
    // that is no object, a missing member or one of another kind than the release has.
    static PluginRelease Read(std::string_view json);
};

} // namespace nm
