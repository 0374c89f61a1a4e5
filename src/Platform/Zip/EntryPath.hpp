#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace nm {

// Where an archive entry goes below the target folder. Both "/" and "\" separate folders.
struct EntryPath {
    std::filesystem::path Relative; // empty for the folder itself
    bool IsDirectory = false;       // the name ends with a separator
};

// Nothing when the name would lead outside the target folder: an absolute name, a drive letter or a
// ".." above the folder.
std::optional<EntryPath> ResolveEntryPath(std::string_view name);

} // namespace nm
