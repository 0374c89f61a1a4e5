#pragma once

#include <filesystem>
#include <zip.h>

namespace nm {

// A read-only libzip source over a file that reads it in large blocks at given offsets, so the many
// small reads and seeks that libzip makes while it inflates an entry cost no system call as long as
// they stay inside the block at hand.
//
// Returns nullptr, with `error` set, when the file cannot be opened or examined. The source belongs
// to the caller until zip_open_from_source takes it; libzip frees it with the archive.
zip_source_t* CreateBlockFileSource(const std::filesystem::path& file, zip_error_t* error);

} // namespace nm
