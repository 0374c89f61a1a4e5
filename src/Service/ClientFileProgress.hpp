#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace nm {

class PhotinoWindow;

// The page's progress through the client files: FILECOUNT with the number of files, then one
// CURRENTFILE per file handled, and at the end how many were not mirrored. A file handled before the
// count went out gets its CURRENTFILE right after the count, so the page never sees one before it.
// Safe for use from several threads at once.
class ClientFileProgress {
public:
    explicit ClientFileProgress(PhotinoWindow& window) : window_(window) {}

    // Sends FILECOUNT, then the CURRENTFILE messages held until now.
    void Count(std::int32_t files);
    // Sends CURRENTFILE with the path as joined, or holds it until the count went out. `mirrored`:
    // whether the file now equals the cloud's (false when it was passed over or not written).
    void FileHandled(const std::filesystem::path& localPath, bool mirrored);
    // Sends "Nicht abgeglichen: <n> von <count> Dateien" when files handled were not mirrored.
    void ReportNotMirrored();

private:
    PhotinoWindow& window_;
    std::mutex mutex_;
    bool counted_ = false;
    std::int32_t files_ = 0;
    std::int32_t notMirrored_ = 0;
    std::vector<std::string> held_;
};

} // namespace nm
