/*
 * Compares folder paths. NormalFolderPath gives the lexical normal form without a trailing
 * separator. IsSameFolder tries device and inode first, then a case-blind match on the same
 * device, which BothSpellingsListed rules out when the parent lists both spellings.
 */
#include "Service/Configuration/SameFolder.hpp"

#include "Platform/Json/AsciiCase.hpp"

#include <sys/stat.h>

namespace nm {

namespace fs = std::filesystem;

namespace {

// Whether the folder holding the first component where the two spellings differ lists both: then
// they are two folders, on a file system that heeds letter case.
bool BothSpellingsListed(const fs::path& first, const fs::path& second)
{
    fs::path parent;
    // Walks both paths' components in step; the shared ones build the parent of the first
    // difference. Paths that never differ within the shorter length return false.
    for (auto a = first.begin(), b = second.begin(); a != first.end() && b != second.end(); ++a, ++b) {
        if (*a == *b) {
            parent /= *a;
            continue;
        }
        std::error_code error;
        bool seenFirst = false;
        bool seenSecond = false;
        // A listing error ends the loop early with the spellings not both seen, so the paths then
        // count as one folder.
        for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
            seenFirst = seenFirst || entry->path().filename() == *a;
            seenSecond = seenSecond || entry->path().filename() == *b;
        }
        return seenFirst && seenSecond;
    }
    return false;
}

} // namespace

fs::path NormalFolderPath(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    // '/a/b/' normalises to '/a/b/' with an empty filename, so parent_path gives '/a/b'. The root
    // '/' is kept as it is.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

bool IsSameFolder(const fs::path& a, const fs::path& b)
{
    const fs::path first = NormalFolderPath(a);
    const fs::path second = NormalFolderPath(b);
    struct stat firstStatus {};
    struct stat secondStatus {};
    if (::stat(first.c_str(), &firstStatus) != 0 || ::stat(second.c_str(), &secondStatus) != 0) return first == second;
    if (firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino) return true;
    return firstStatus.st_dev == secondStatus.st_dev && EqualsIgnoreAsciiCase(first.native(), second.native()) &&
           !BothSpellingsListed(first, second);
}

} // namespace nm
