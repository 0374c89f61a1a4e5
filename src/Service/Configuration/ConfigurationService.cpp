#include "Service/Configuration/ConfigurationService.hpp"

#include "Platform/Errors.hpp"
#include "Service/Configuration/SameFolder.hpp"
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

// The folder as an absolute, normal path (a relative one counts from the base directory); nothing
// for an absent path or one that holds a NUL character.
std::optional<std::filesystem::path> Normal(const std::filesystem::path& baseDirectory,
                                            const std::optional<std::string>& path)
{
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return NormalFolderPath(std::filesystem::absolute(baseDirectory / *path));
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
    // Memory and file change together: the last save stands in both, a failed one in neither.
    std::lock_guard lock(configLock);
    file.Replace(AotPreciseSerializationContext::Default().Serialize(cfg));
    config = cfg;
}

std::filesystem::path ConfigurationService::getUOPath() const
{
    return Resolve(Current().UltimaOnlinePath, "UltimaOnlinePath");
}

std::filesystem::path ConfigurationService::getCUOLauncherPath() const
{
    return Resolve(Current().ClassicUOLauncherPath, "ClassicUOLauncherPath");
}

std::optional<std::string> ConfigurationService::ClientFolderConflict(const LauncherConfig& cfg) const
{
    // A path that cannot be resolved names no folder, and so none of these.
    std::optional<std::filesystem::path> client = Normal(baseDirectory, cfg.UltimaOnlinePath);
    if (!client) return std::nullopt;
    if (IsSameFolder(*client, baseDirectory)) return "darf nicht der Ordner des Launchers sein!";
    std::optional<std::filesystem::path> launcher = Normal(baseDirectory, cfg.ClassicUOLauncherPath);
    if (launcher && IsSameFolder(*client, *launcher)) return "darf nicht der Ordner des ClassicUO Launchers sein!";
    return std::nullopt;
}

std::optional<std::string> ConfigurationService::ClientFolderConflict() const
{
    return ClientFolderConflict(Current());
}

LauncherConfig ConfigurationService::Current() const
{
    std::lock_guard lock(configLock);
    return config;
}

std::filesystem::path ConfigurationService::Resolve(const std::optional<std::string>& path, const char* name) const
{
    if (!path) throw ArgumentError(std::string("The configured ") + name + " is absent");
    std::optional<std::filesystem::path> normal = Normal(baseDirectory, path);
    // The system would end the name at the NUL and so name another folder.
    if (!normal) throw ArgumentError(std::string("The configured ") + name + " holds a NUL character");
    return *normal;
}

} // namespace nm
