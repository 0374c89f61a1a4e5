#pragma once

#include <filesystem>
#include <string>

namespace nm::test {

// The ZIP archive of everything below `folder` (names relative to it, Unix modes kept), made with
// the system's zip program; throws when it fails.
std::string ZipFolder(const std::filesystem::path& folder);

} // namespace nm::test
