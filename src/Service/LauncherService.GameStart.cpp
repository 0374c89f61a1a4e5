// START: the ClassicUO Launcher's download, the profile and the game start.
#include "Service/LauncherService.hpp"
#include "Platform/Errors.hpp"
#include "Platform/FlagReset.hpp"
#include "Platform/Process/OperatingSystem.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Platform/Zip/ZipExtract.hpp"
#include "Service/ArchiveDownload.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <array>
#include <chrono>
#include <system_error>

namespace nm {

namespace {

namespace fs = std::filesystem;

// Where the ClassicUO Launcher's executable lies in its folder, and its release archive on GitHub's
// web host, per operating system.
struct ClassicUOLauncherRelease {
    OperatingSystem System;
    // RelativeExecutable skips the null entries, so Windows and Linux use one part and macOS all
    // four.
    std::array<const char*, 4> ExecutableParts; // unused parts stay null
    const char* ArchivePath;
};

// Searched in order by ReleaseForThisSystem; an operating system missing here gets no release, and
// the start stops with a message.
constexpr std::array<ClassicUOLauncherRelease, 3> Releases{{
    {OperatingSystem::Windows,
     {"ClassicUOLauncher.exe"},
     "/ClassicUO/deploy/releases/latest/download/ClassicUOLauncher-win-x64-release.zip"},
    {OperatingSystem::Linux,
     {"ClassicUOLauncher"},
     "/ClassicUO/deploy/releases/latest/download/ClassicUOLauncher-linux-x64-release.zip"},
    {OperatingSystem::MacOS,
     {"ClassicUOLauncher.app", "Contents", "MacOS", "ClassicUOLauncher"},
     "/ClassicUO/deploy/releases/latest/download/ClassicUOLauncher-osx-x64-release.zip"},
}};

const ClassicUOLauncherRelease* ReleaseForThisSystem()
{
    for (const auto& release : Releases)
        if (release.System == CurrentOperatingSystem) return &release;
    // DoStartUO reports this as an unknown system; DownloadClassicUO then orders no file last.
    return nullptr;
}

// The executable's path below the ClassicUO Launcher folder.
fs::path RelativeExecutable(const ClassicUOLauncherRelease& release)
{
    fs::path executable;
    // Joins the non-null parts: macOS gives
    // "ClassicUOLauncher.app/Contents/MacOS/ClassicUOLauncher", Windows just
    // "ClassicUOLauncher.exe".
    for (const char* part : release.ExecutableParts)
        if (part) executable /= part;
    return executable;
}

// A regular file at the path; a path that cannot be examined counts as none.
bool FileExists(const fs::path& path)
{
    std::error_code error;
    // The error_code overload does not throw; on an error it returns false.
    return fs::is_regular_file(path, error);
}

// Limit for the create-profile run, which may open the ClassicUO Launcher for the player to enter
// access data.
constexpr auto CreateProfileTimeLimit = std::chrono::seconds(300);
// Both prefixes open a quote that DownloadClassicUO closes after the error text.
const std::string DownloadFailed = "Der Download des ClassicUO Launchers ist fehlgeschlagen: '";
// A file of the download or of the extraction could not be written.
const std::string NotStored = "Der ClassicUO Launcher konnte nicht abgelegt werden: '";

} // namespace

void LauncherService::HandleStart(PhotinoWindow& window, const PhotinoMessage& message)
{
    // Value is optional: a missing value also fails both comparisons and is shown between empty
    // quotes. 1 is the live server, 2 the test server.
    if (message.Value != 1 && message.Value != 2) {
        PhotinoExtensions::SendMessageText(
            window, "Unbekannter Startcode '" + (message.Value ? std::to_string(*message.Value) : std::string()) +
                        "'. Bitte melden!");
        return;
    }
    // Test and set in one step: a START while another one runs is ignored.
    if (startInProgress.exchange(true)) return;
    FlagReset reset(startInProgress);
    const bool liveServer = message.Value == 1;
    PhotinoExtensions::SendMessageText(window, liveServer ? "Starte den ClassicUO Client"
                                                          : "Starte den ClassicUO Client für den Testserver");
    DoStartUO(window, liveServer);
}

void LauncherService::DoStartUO(PhotinoWindow& window, bool liveServer)
{
    const fs::path folder = configurationService->getCUOLauncherPath();
    const ClassicUOLauncherRelease* release = ReleaseForThisSystem();
    if (!release) {
        PhotinoExtensions::SendMessageText(window, "Aktuelles Betriebssystem konnte nicht erkannt werden!");
        return;
    }
    const fs::path executable = folder / RelativeExecutable(*release);
    // A download only when the executable is missing; a failed download has already told the page.
    if (!FileExists(executable) &&
        !DownloadClassicUO(window, folder.string(), settings.GitHubWebOrigin + release->ArchivePath))
        return;

    const std::string profileName = liveServer ? "Nebelmoor" : "Nebelmoor Testserver";
    const std::string& host = liveServer ? settings.LiveGameHost : settings.TestGameHost;
    // The live server uses port 2593, the test server 2595, each with its own host from the
    // settings.
    const int32_t port = liveServer ? 2593 : 2595;
    PhotinoExtensions::SendMessageText(
        window, "Profil für '" + profileName +
                    "' wird im ClassicUOLauncher gespeichert; falls das Profil zum ersten Mal angelegt wird, öffnet "
                    "sich der Launcher und erlaubt dir auf Wunsch deine Zugangsdaten zu hinterlegen");
    // The profile must be created within the time limit before it is played; a failed creation
    // ends the start. The first run gets no window, the second the window and no limit.
    if (!processService->StartProcess(executable.string(), BuildNebelmoorProfileParameters(profileName, host, port),
                                      nullptr, CreateProfileTimeLimit))
        return;

    // Cleared once the profile was created, so only the first create-profile after a fresh plug-in
    // install carries --plugin.
    registerPluginInProfile = false;
    PhotinoExtensions::SendMessageText(window, "Profil '" + profileName + "' wird im ClassicUOLauncher gestartet...");
    processService->StartProcess(executable.string(), BuildNebelmoorProfileStartParameters(profileName), &window,
                                 std::nullopt);
}

bool LauncherService::DownloadClassicUO(PhotinoWindow& window, const std::string& targetDir, const std::string& url)
{
    PhotinoExtensions::SendMessageText(window, "Client nicht vorhanden - wird heruntergeladen...");
    // The executable comes last, so it stands only when the whole archive was extracted.
    std::vector<fs::path> writtenLast;
    // Without a release for this system no file is ordered last.
    if (const ClassicUOLauncherRelease* release = ReleaseForThisSystem())
        writtenLast.push_back(RelativeExecutable(*release));
    std::string failure;
    try {
        // Download and extraction both take httpStop's token.
        const ArchiveDownload archive(*httpClient, url, targetDir, httpStop.get_token());
        ExtractZip(archive.File(), targetDir, httpStop.get_token(), writtenLast);
        PhotinoExtensions::SendMessageText(window, "ClassicUO Launcher erfolgreich abgelegt");
        return true;
    } catch (const HttpRequestError& error) {
        failure = DownloadFailed + error.what();
    } catch (const TimeoutError& error) {
        failure = DownloadFailed + error.what();
    } catch (const std::system_error& error) {
        failure = NotStored + error.what();
    }
    PhotinoExtensions::SendMessageText(window, failure + "'");
    return false;
}

std::string LauncherService::GetPluginDllPath() const
{
    // The plug-in lives in "NMCUOPlugin" below the ClassicUO Launcher folder; UpdatePlugin
    // extracts there and the profile parameters point there.
    return (configurationService->getCUOLauncherPath() / "NMCUOPlugin" / "NMCUOPlugin.dll").string();
}

std::vector<std::string> LauncherService::BuildNebelmoorProfileParameters(const std::string& profileName,
                                                                          const std::string& host, int32_t port) const
{
    const std::string pluginPath = GetPluginDllPath();
    std::vector<std::string> parameters{"create-profile",
                                        "--name=" + profileName,
                                        "--server=" + host,
                                        "--port=" + std::to_string(port),
                                        "--client-version=6.0.14.1",
                                        "--uo-path=" + configurationService->getUOPath().string(),
                                        "--encryption-type=0",
                                        "--set-default"};
    // --plugin only when UpdatePlugin freshly installed the DLL and it still exists.
    if (registerPluginInProfile && FileExists(pluginPath)) parameters.push_back("--plugin=" + pluginPath);
    return parameters;
}

std::vector<std::string> LauncherService::BuildNebelmoorProfileStartParameters(const std::string& profileName)
{
    // Starts the profile by the name create-profile gave it.
    return {"play", "--name=" + profileName};
}

} // namespace nm
