#pragma once

#include "TempDir.hpp"

#include <filesystem>
#include <string>

namespace nm::test {

// A fresh exFAT file system, which ignores letter case in names, mounted through FUSE from an image
// on a loop device (needs root, exfatprogs and exfat-fuse). Unmounted and detached by the destructor.
class CaseIgnoringVolume {
public:
    CaseIgnoringVolume();
    ~CaseIgnoringVolume();
    CaseIgnoringVolume(const CaseIgnoringVolume&) = delete;
    CaseIgnoringVolume& operator=(const CaseIgnoringVolume&) = delete;

    // Empty when mounting failed.
    const std::string& Failure() const { return failure_; }
    const std::filesystem::path& Path() const { return mountPoint_; }

private:
    TempDir work_;
    std::filesystem::path mountPoint_;
    std::string device_;
    bool mounted_ = false;
    std::string failure_;
};

} // namespace nm::test
