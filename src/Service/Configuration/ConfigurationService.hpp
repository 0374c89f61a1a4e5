#pragma once

#include "Service/Configuration/ConfigurationFile.hpp"
#include "Service/Model/LauncherConfig.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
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
    // Writes cfg to "config.json" and makes it current. Throws std::filesystem::filesystem_error
    // when the file cannot be written; the previous file and the current configuration then stay.
    void Save(const LauncherConfig& cfg);

    // The configured folders as absolute, normalised paths (relative ones count from the base
    // directory). Throw ArgumentError when the configured path is absent.
    std::filesystem::path getUOPath() const;
    std::filesystem::path getCUOLauncherPath() const;

    // Why cfg's Ultima Online folder may not take the client files: it is the launcher's own folder
    // (the base directory) or cfg's ClassicUO Launcher folder, whose files the mirror's clean-up
    // would move away. The end of a German sentence that names the folder ("darf nicht der Ordner
    // des Launchers sein!"); nothing when the folder may be used. Folders compare as IsSameFolder.
    std::optional<std::string> ClientFolderConflict(const LauncherConfig& cfg) const;
    // The same for the current configuration.
    std::optional<std::string> ClientFolderConflict() const;

private:
    LauncherConfig Current() const;
    std::filesystem::path Resolve(const std::optional<std::string>& path, const char* name) const;

    std::filesystem::path baseDirectory;
    ConfigurationFile file;
    mutable std::mutex configLock;
    LauncherConfig config;
};

} // namespace nm
