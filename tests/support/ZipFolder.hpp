#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// The ZIP archive of the named files below `folder` (names relative to it), in that order, made with
// Info-ZIP; throws when it fails.
std::string ZipFiles(const std::filesystem::path& folder, const std::vector<std::string>& names);

} // namespace nm::test
