#pragma once

#include <filesystem>
#include <string>

namespace nm::test {

// The programs that write the archives of the tests.
enum class ZipTool {
    InfoZip,          // zip
    Bsdtar,           // libarchive: deflated members with data descriptors
    PythonUnseekable, // Python's zipfile writing to a stream it cannot seek: data descriptors, ZIP64
};

// The ZIP archive of everything below `folder` (names relative to it; Unix modes kept except by
// Python), made with the given program; throws when it fails.
std::string ZipFolder(const std::filesystem::path& folder, ZipTool tool = ZipTool::InfoZip);

} // namespace nm::test
