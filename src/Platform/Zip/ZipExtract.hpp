#pragma once

#include <filesystem>

namespace nm {

// Extracts every entry of the ZIP archive file below `folder`: folders are created as needed and
// existing files are replaced. Every entry is checked before anything is written: an entry that
// would lead outside `folder`, that is a symbolic link or whose name stands twice refuses the whole
// archive, and so do files that would not fit on the folder's file system. A symbolic link already
// standing where a file goes is replaced, never followed. Execute bits that the archive records for
// Unix are applied. A file whose writing fails part-way is removed.
//
// Raises nm::FormatError for an unreadable or refused archive, a refused entry or unreadable entry
// data, and std::filesystem::filesystem_error when a folder or file cannot be written; each names
// the entry and its target path.
void ExtractZip(const std::filesystem::path& archiveFile, const std::filesystem::path& folder);

} // namespace nm
