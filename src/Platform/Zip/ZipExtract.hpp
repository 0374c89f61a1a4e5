#pragma once

#include <filesystem>
#include <string_view>

namespace nm {

// Extracts every entry of the ZIP archive held in `archive` below `folder`: folders are created
// as needed and existing files are replaced. Every entry is checked before anything is written;
// an entry that would lead outside `folder` or that is a symbolic link refuses the whole archive.
// A symbolic link already standing where a file goes is replaced, never followed. Execute bits
// that the archive records for Unix are applied.
//
// Raises nm::FormatError for an unreadable archive, a refused entry or unreadable entry data, and
// std::filesystem::filesystem_error when a folder or file cannot be written; each names the entry
// and its target path.
void ExtractZip(std::string_view archive, const std::filesystem::path& folder);

} // namespace nm
