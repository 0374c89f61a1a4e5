#pragma once

#include "Service/Configuration/ConfigurationFile.hpp"
#include "Service/Model/LauncherConfig.hpp"

#include <filesystem>
#include <mutex>
#include <string>

namespace nm {

class PhotinoWindow;

// The launcher's configuration for the run: read from "config.json" in the base directory on each
// READY, written when the page sends one that passed the folder checks.
class ConfigurationService {
public:
    ConfigurationService(std::filesystem::path baseDirectory, LauncherConfig config);

    // Reads "config.json" and reports the outcome to the page; true when the file was read. A missing
    // or unreadable file leaves the current configuration as it was.
    bool Load(PhotinoWindow& window);
    // The current configuration as indented JSON, exactly the text Save writes.
    std::string GetJson() const;
    // Makes cfg current and writes it to "config.json". Throws std::filesystem::filesystem_error
    // when the file cannot be written; the previous file then stays whole.
    void Save(const LauncherConfig& cfg);

    // The configured folders as absolute, normalised paths (relative ones count from the base
    // directory). Throw ArgumentError when the configured path is absent.
    std::filesystem::path getUOPath() const;
    std::filesystem::path getCUOLauncherPath() const;

private:
    LauncherConfig Current() const;
    std::filesystem::path Resolve(const std::optional<std::string>& path, const char* name) const;

    std::filesystem::path baseDirectory;
    ConfigurationFile file;
    mutable std::mutex configLock;
    LauncherConfig config;
};

} // namespace nm
