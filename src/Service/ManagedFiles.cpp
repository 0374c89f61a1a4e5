/*
 * Splits each added path into its folder and file name and records the name under its folder,
 * holding the mutex only for the map update.
 */
#include "Service/ManagedFiles.hpp"

namespace nm {

void ManagedFiles::Add(const std::filesystem::path& relativeFile)
{
    std::string folder = relativeFile.parent_path().string();
    std::string name = relativeFile.filename().string();
    std::lock_guard lock(mutex_);
    folders_[std::move(folder)].insert(std::move(name));
}

} // namespace nm
