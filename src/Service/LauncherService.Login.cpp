#include "Service/LauncherService.hpp"
#include "Platform/FlagReset.hpp"
#include "Web/PhotinoExtensions.hpp"

namespace nm {

void LauncherService::HandleLogin(PhotinoWindow& window)
{
    // Test and set in one step: of two LOGIN messages arriving together only one passes.
    if (updateInProgress.exchange(true)) return;
    {
        FlagReset reset(updateInProgress);
        // After the hand-over the window is closed and the new launcher takes over: nothing is left to do.
        if (selfUpdateService->UpdateLauncher(window, baseDirectory)) return;
    }
    PhotinoExtensions::SendMessageText(window, "Starte Login Flow");
    // The flag does not cover the cloud login: a LOGIN during its wait has the browser opened again.
    if (!nextcloudService->DoLogin(window) || !nextcloudService->UserName()) return;

    updateInProgress = true;
    FlagReset reset(updateInProgress);
    // A config.json that names a folder the folder checks refuse (edited by hand, or a link) ends the
    // mirror before it downloads or moves anything: its clean-up would move the launcher or the
    // ClassicUO Launcher into "REMOVED". As for any ended mirror, the plug-in waits.
    // Checked first: a configuration saved after the check has passed the folder checks.
    if (std::optional<std::string> conflict = configurationService->ClientFolderConflict()) {
        PhotinoExtensions::SendMessageText(window, "Dateiabgleich abgebrochen: Der Pfad zu Ultima Online '" +
                                                       configurationService->getUOPath().string() + "' " + *conflict);
        return;
    }
    // A synchronisation that a network failure ended has told the page; the plug-in waits for the next login.
    if (nextcloudService->UpdateClientFiles(window, configurationService->getUOPath())) UpdatePlugin(window);
}

void LauncherService::DisableSelfUpdate()
{
    selfUpdateService->DisableSelfUpdate();
}

} // namespace nm
