#pragma once

#include "TempDir.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace nm::test {

// A tmpfs of a few MiB (and, when asked, few inodes) mounted by the test, so writes can be made to
// fail for want of space the way they fail on a full disk. Needs root; unmounted by the destructor.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::uintmax_t bytes = 4 * 1024 * 1024, std::uintmax_t inodes = 0);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Empty when mounting succeeded, else why it failed (for GTEST_SKIP).
    const std::string& Failure() const { return failure_; }
    const std::filesystem::path& Path() const { return mountPoint_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return mountPoint_ / p; }

    // Takes all free space but `leaveBytes` (rounded to whole blocks) with a file ".filler" at the
    // root, and every free inode with empty files when `inodesToo`. Free() removes them again.
    void Fill(std::uintmax_t leaveBytes = 0, bool inodesToo = false);
    void Free();

private:
    TempDir work_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string failure_;
};

} // namespace nm::test
