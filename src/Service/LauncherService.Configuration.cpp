// READY, CONFIGURATION and the folder checks of the launcher service.
#include "Service/LauncherService.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/Configuration/ConfigurationService.hpp"
#include "Service/Forum/ForumService.hpp"
#include "Web/AotPreciseSerializationContext.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <system_error>

namespace nm {

namespace fs = std::filesystem;
using Type = PhotinoMessage::PhotinoMessageType;

void LauncherService::HandleReady(PhotinoWindow& window)
{
    if (!configurationService->Load(window))
        PhotinoExtensions::SendMessageText(window,
                                           "Über das Zahnrad kannst du deine gewünschte Konfiguration hinterlegen");
    PhotinoExtensions::SendWebMessageAsync(window, PhotinoMessage(Type::VERSION, std::nullopt, settings.Version));
    PhotinoExtensions::SendWebMessageAsync(
        window, PhotinoMessage(Type::CONFIGURATION, std::nullopt, configurationService->GetJson()));
    PhotinoExtensions::SendWebMessageAsync(
        window, PhotinoMessage(Type::FORUMMESSAGE, std::nullopt, forumService->FetchLatestUpdateAsHTML()));
}

void LauncherService::HandleConfiguration(PhotinoWindow& window, const PhotinoMessage& message)
{
    const std::string transferError = "Fehler bei der internen Übermittlung der Konfiguration. Bitte melden!";
    if (!message.Message) {
        PhotinoExtensions::SendMessageText(window, transferError);
        return;
    }
    std::optional<LauncherConfig> cfg =
        AotPreciseSerializationContext::Default().DeserializeLauncherConfig(*message.Message);
    if (!cfg) {
        PhotinoExtensions::SendMessageText(window, transferError);
        return;
    }
    if (!AssertFolders(*cfg, window)) return;
    try {
        configurationService->Save(*cfg);
    } catch (const std::exception& e) {
        // The file and the configuration in force stay as they were.
        PhotinoExtensions::SendMessageText(window, std::string("Fehler beim Speichern der Konfiguration: ") + e.what());
        return;
    }
    PhotinoExtensions::SendMessageText(window, "Konfiguration gespeichert");
    PhotinoExtensions::SendWebMessageAsync(
        window, PhotinoMessage(Type::CONFIGURATION, std::nullopt, configurationService->GetJson()));
}

bool LauncherService::AssertFolders(const LauncherConfig& cfg, PhotinoWindow& window)
{
    if (!AssertFolder(cfg.ClassicUOLauncherPath, "ClassicUO Launcher", window)) return false;
    // The client folder may not be one whose files the mirror's clean-up would move away. An empty
    // path is refused below as such.
    if (cfg.UltimaOnlinePath && !cfg.UltimaOnlinePath->empty()) {
        if (std::optional<std::string> conflict = configurationService->ClientFolderConflict(cfg)) {
            PhotinoExtensions::SendMessageText(window, "Der Pfad zu Ultima Online '" +
                                                           (baseDirectory / *cfg.UltimaOnlinePath).string() + "' " +
                                                           *conflict);
            return false;
        }
    }
    return AssertFolder(cfg.UltimaOnlinePath, "Ultima Online", window);
}

bool LauncherService::AssertFolder(const std::optional<std::string>& path, const std::string& label,
                                   PhotinoWindow& window)
{
    if (!path || path->empty()) {
        PhotinoExtensions::SendMessageText(window, "Der Pfad zu " + label + " darf nicht leer sein!");
        return false;
    }
    // The texts show the joined path as it is; it is examined and created in normal form, so a ".."
    // segment never leaves behind a folder the player did not configure.
    const fs::path full = baseDirectory / *path;
    const fs::path folder = full.lexically_normal();
    const std::string shown = "Der Pfad zu " + label + " '" + full.string() + "' ";
    const auto cannotCreate = [&](const std::error_code& reason) {
        PhotinoExtensions::SendMessageText(window, shown + "konnte nicht angelegt werden: " + reason.message());
        return false;
    };
    // The system would end the name at a NUL and examine or create a shorter name than the one shown.
    if (path->find('\0') != std::string::npos) return cannotCreate(std::make_error_code(std::errc::invalid_argument));
    std::error_code ignored;
    if (fs::exists(folder, ignored) && !fs::is_directory(folder, ignored)) {
        PhotinoExtensions::SendMessageText(window, shown + "muss auf ein Verzeichnis zeigen!");
        return false;
    }
    if (fs::is_directory(folder, ignored)) return true;
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return cannotCreate(failure);
    PhotinoExtensions::SendMessageText(window, shown + "existiert noch nicht und wurde angelegt.");
    return true;
}

} // namespace nm
