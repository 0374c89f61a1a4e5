#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nm {

// A file that is read whole and replaced whole: a new file is written beside it and renamed over
// it, so a write that fails part-way leaves the previous file as it was. One replacement at a time:
// the temporary file beside it has one name.
class ConfigurationFile {
public:
    explicit ConfigurationFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }
    // True when a file (not a folder) stands at the path; false too when the path cannot be examined.
    bool Exists() const;
    // The file's bytes, unchanged. Throws std::filesystem::filesystem_error naming the file.
    std::string Read() const;
    // Throws std::filesystem::filesystem_error naming the file; the previous file then stays.
    void Replace(std::string_view text) const;

private:
    std::filesystem::path path_;
};

} // namespace nm
