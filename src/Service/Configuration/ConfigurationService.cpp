#include "Service/Configuration/ConfigurationService.hpp"

#include "Platform/Errors.hpp"
#include "Web/AotPreciseSerializationContext.hpp"
#include "Web/PhotinoExtensions.hpp"

namespace nm {

namespace {

// A folder path of null could never be resolved; such a file is refused like any unreadable one.
void RequirePaths(const LauncherConfig& cfg)
{
    if (!cfg.ClassicUOLauncherPath) throw JsonError("ClassicUOLauncherPath is null; a folder path is required");
    if (!cfg.UltimaOnlinePath) throw JsonError("UltimaOnlinePath is null; a folder path is required");
}

} // namespace

ConfigurationService::ConfigurationService(std::filesystem::path baseDirectory_, LauncherConfig config_)
    : baseDirectory(std::move(baseDirectory_)), file(baseDirectory / "config.json"), config(std::move(config_))
{
}

bool ConfigurationService::Load(PhotinoWindow& window)
{
    if (!file.Exists()) {
        PhotinoExtensions::SendMessageText(window, "Konfigurationsdatei existiert noch nicht");
        return false;
    }
    try {
        // The contract skips a UTF-8 byte-order mark at the start; no other encoding is read.
        // Under the lock, so that a save cannot come between reading the file and taking it.
        std::lock_guard lock(configLock);
        std::optional<LauncherConfig> read =
            AotPreciseSerializationContext::Default().DeserializeLauncherConfig(file.Read());
        if (read) {
            RequirePaths(*read);
            config = std::move(*read);
        }
    } catch (const std::exception& e) {
        PhotinoExtensions::SendMessageText(window, std::string("Fehler beim Laden der Konfiguration: ") + e.what());
        return false;
    }
    PhotinoExtensions::SendMessageText(window, "Konfigurationsdatei erfolgreich geladen: " + file.Path().string());
    return true;
}

std::string ConfigurationService::GetJson() const
{
    return AotPreciseSerializationContext::Default().Serialize(Current());
}

void ConfigurationService::Save(const LauncherConfig& cfg)
{
    // Memory and file change together: the last save stands in both.
    std::lock_guard lock(configLock);
    config = cfg;
    file.Replace(AotPreciseSerializationContext::Default().Serialize(cfg));
}

std::filesystem::path ConfigurationService::getUOPath() const
{
    return Resolve(Current().UltimaOnlinePath, "UltimaOnlinePath");
}

std::filesystem::path ConfigurationService::getCUOLauncherPath() const
{
    return Resolve(Current().ClassicUOLauncherPath, "ClassicUOLauncherPath");
}

LauncherConfig ConfigurationService::Current() const
{
    std::lock_guard lock(configLock);
    return config;
}

std::filesystem::path ConfigurationService::Resolve(const std::optional<std::string>& path, const char* name) const
{
    if (!path) throw ArgumentError(std::string("The configured ") + name + " is absent");
    // The system would end the name at the NUL and so name another folder.
    if (path->find('\0') != std::string::npos)
        throw ArgumentError(std::string("The configured ") + name + " holds a NUL character");
    std::filesystem::path normal = std::filesystem::absolute(baseDirectory / *path).lexically_normal();
    // "uo/client/.." comes out as "uo/": the folder is named without the trailing separator.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

} // namespace nm
