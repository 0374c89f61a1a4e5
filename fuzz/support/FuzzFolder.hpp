// A folder of the fuzz target's own below the system's temporary folder, made on first use.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace nm::fuzz {

inline std::filesystem::path MakeFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

} // namespace nm::fuzz
