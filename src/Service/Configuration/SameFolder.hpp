#pragma once

#include <filesystem>

namespace nm {

// The path in normal form without a trailing separator: "uo/client/.." and "uo/" name "uo".
std::filesystem::path NormalFolderPath(const std::filesystem::path& path);

// True when the two absolute paths name one folder on disk, however they are written. Folders that
// exist are compared by identity (device and inode, so a link counts as its target); where identity
// says "different" they still count as one when their normal forms differ only in the letter case
// of ASCII letters and the folder above them does not list both spellings, since a file system that
// ignores letter case may report an inode number of its own for each spelling (exFAT through FUSE).
// When either does not exist (or cannot be examined), their normal forms are compared as written.
bool IsSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace nm
