#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

namespace nm {

// Extracts every entry of the ZIP archive file below `folder`: folders are created as needed and
// existing files are replaced. Every entry is checked before anything is written: an entry that
// would lead outside `folder`, that is a symbolic link, whose name stands twice or has the form of
// the temporaries below refuses the whole archive, and so do files that would not fit on the
// folder's file system. Execute bits that the archive records for Unix are applied; a replaced
// file's mode is kept.
//
// Each file is written to a temporary ".<name>.nm-extract" beside its target and renamed over the
// target only once complete, so a target is either its old file (or absent) or the whole new one; a
// symbolic link standing there is replaced, never followed. A failure removes the temporary it was
// writing. The entries named in `writtenLast` (paths relative to `folder`) are written after all
// others, in the archive's order, so they appear only once every other entry stands. The extraction
// stops between entries and between blocks of data when `stop` fires.
//
// Raises nm::FormatError for an unreadable or refused archive, a refused entry or unreadable entry
// data; std::filesystem::filesystem_error when a folder or file cannot be written, and with
// no_space_on_device for files that would not fit; nm::OperationCanceled when stopped. Each names
// the entry and its target path, or the archive and the folder.
void ExtractZip(const std::filesystem::path& archiveFile, const std::filesystem::path& folder,
                std::stop_token stop = {}, const std::vector<std::filesystem::path>& writtenLast = {});

} // namespace nm
