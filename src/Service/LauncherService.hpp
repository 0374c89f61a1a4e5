#pragma once

#include "Platform/BackgroundFlows.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Service/Configuration/ConfigurationService.hpp"
#include "Service/Forum/ForumService.hpp"
#include "Service/LogService.hpp"
#include "Service/Model/PhotinoMessage.hpp"
#include "Service/NextcloudService.hpp"
#include "Service/ProcessService.hpp"
#include "Service/SelfUpdateService.hpp"
#include "Settings.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

class PhotinoWindow;

// The launcher's one service object: owns every other service for the run, dispatches the page's
// messages and releases its own resources at the end.
class LauncherService {
public:
    // Opens and empties "log.txt" in the base directory (throws when it cannot) and creates the
    // other services.
    LauncherService(std::filesystem::path baseDirectory, Settings settings);
    ~LauncherService();
    LauncherService(const LauncherService&) = delete;
    LauncherService& operator=(const LauncherService&) = delete;

    // Completes when the message's work has ended; throws what nothing below caught. Work cancelled
    // because the launcher is closing ends quietly.
    void HandleUiMessage(PhotinoWindow& window, const PhotinoMessage& message);
    // Called by the window's closing handler: the notification at once, the logout as a flow of
    // its own that the close does not wait for.
    void HandleClosing(PhotinoWindow& window, BackgroundFlows& flows);
    void WriteToLog(std::string_view tag, const std::optional<std::string>& text);
    // The launcher's own four-part version.
    const std::string& Version() const { return settings.Version; }
    // Releases the service's own HTTP client and flushes and closes the log. Acts once.
    void Dispose();
    // Switches the self-update off for the run ("--no-self-update").
    void DisableSelfUpdate();

    // The game start on the live server (true) or the test server (false): downloads the ClassicUO
    // Launcher when it is missing, has it create the profile and, when that run ended in time, play.
    void DoStartUO(PhotinoWindow& window, bool liveServer);
    // Downloads the ZIP archive at url and extracts it below targetDir, the executable last. A failed
    // download (network, time-out, error status) or a file that cannot be written (a full disk
    // among them) is reported to the page and gives false; other errors are thrown.
    bool DownloadClassicUO(PhotinoWindow& window, const std::string& targetDir, const std::string& url);
    // Installs or updates the client plug-in from its latest release; reports every outcome, failures
    // included, to the page.
    void UpdatePlugin(PhotinoWindow& window);
    // "NMCUOPlugin/NMCUOPlugin.dll" in the configured ClassicUO Launcher folder.
    std::string GetPluginDllPath() const;
    // The create-profile arguments; "--plugin=" last, only while the plug-in awaits registration.
    std::vector<std::string> BuildNebelmoorProfileParameters(const std::string& profileName, const std::string& host,
                                                             int32_t port) const;
    static std::vector<std::string> BuildNebelmoorProfileStartParameters(const std::string& profileName);

private:
    void Dispatch(PhotinoWindow& window, const PhotinoMessage& message);
    void MoveWindow(PhotinoWindow& window, const PhotinoMessage& message);
    void HandleReady(PhotinoWindow& window);
    void HandleConfiguration(PhotinoWindow& window, const PhotinoMessage& message);
    void HandleStart(PhotinoWindow& window, const PhotinoMessage& message);
    void HandleLogin(PhotinoWindow& window);
    // True when both configured folders exist or were created; otherwise the page has been told why.
    bool AssertFolders(const LauncherConfig& cfg, PhotinoWindow& window);
    bool AssertFolder(const std::optional<std::string>& path, const std::string& label, PhotinoWindow& window);

    std::filesystem::path baseDirectory;
    Settings settings;
    std::unique_ptr<HttpClient> httpClient;
    // Cancels the requests of httpClient once the service is disposed.
    std::stop_source httpStop;
    std::unique_ptr<LogService> logService;
    std::unique_ptr<ConfigurationService> configurationService;
    std::unique_ptr<NextcloudService> nextcloudService;
    std::unique_ptr<ProcessService> processService;
    std::unique_ptr<SelfUpdateService> selfUpdateService;
    std::unique_ptr<ForumService> forumService;
    std::atomic<bool> updateInProgress{false};
    std::atomic<bool> registerPluginInProfile{false};
    // Held by a START flow from its start to its end; a START meanwhile is ignored.
    std::atomic<bool> startInProgress{false};
};

} // namespace nm
