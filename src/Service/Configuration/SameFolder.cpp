#include "Service/Configuration/SameFolder.hpp"

#include "Platform/Json/AsciiCase.hpp"

#include <sys/stat.h>

namespace nm {

namespace fs = std::filesystem;

namespace {

// The normal form without a trailing separator, so "uo/" and "uo" compare equal.
fs::path Normal(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

} // namespace

bool IsSameFolder(const fs::path& a, const fs::path& b)
{
    const fs::path first = Normal(a);
    const fs::path second = Normal(b);
    struct stat firstStatus {};
    struct stat secondStatus {};
    if (::stat(first.c_str(), &firstStatus) != 0 || ::stat(second.c_str(), &secondStatus) != 0) return first == second;
    if (firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino) return true;
    return EqualsIgnoreAsciiCase(first.native(), second.native());
}

} // namespace nm
