#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace nm {

// The listed files of one mirror run, kept as their folders relative to the client folder with the
// names in each (a large tree repeats each folder once, not per file). Safe to fill from several
// threads at once.
class ManagedFiles {
public:
    using Names = std::set<std::string, std::less<>>;

    // Records a file by its normalised path relative to the client folder.
    void Add(const std::filesystem::path& relativeFile);
    // Each folder that holds managed files ("" for the client folder itself) with their names. Read
    // only after the last Add.
    const std::map<std::string, Names>& Folders() const { return folders_; }

private:
    std::mutex mutex_;
    std::map<std::string, Names> folders_;
};

} // namespace nm
