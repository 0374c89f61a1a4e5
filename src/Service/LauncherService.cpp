/*
 * Builds and owns the launcher's services and routes each page message to its handler. The
 * constructor chains one HTTP client through a logging handler and opens the log, registering it
 * as the process-wide instance before the services that use it are created. The self-update
 * service gets httpStop's token, so Dispose cancels its requests too. HandleUiMessage wraps
 * Dispatch so that cancellations caused by Dispose end quietly while every other error propagates.
 */
#include "Service/LauncherService.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/HttpLoggingHandler.hpp"
#include "Web/PhotinoExtensions.hpp"

namespace nm {

using Type = PhotinoMessage::PhotinoMessageType;

LauncherService::LauncherService(std::filesystem::path baseDirectory_, Settings settings_)
    : baseDirectory(std::move(baseDirectory_)), settings(std::move(settings_))
{
    // The logging handler wraps the plain client handler, so each request of this client passes
    // through it first.
    httpClient =
        std::make_unique<HttpClient>(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()));
    logService = std::make_unique<LogService>(baseDirectory / "log.txt");
    // Registered right away. Member order matters: logService is declared before processService,
    // which holds a reference to it, so the log is destroyed after that service.
    LogService::SetInstance(logService.get());
    configurationService = std::make_unique<ConfigurationService>(baseDirectory, LauncherConfig());
    nextcloudService = std::make_unique<NextcloudService>(settings);
    processService = std::make_unique<ProcessService>(*logService);
    // Sharing httpStop's token lets one request_stop in Dispose cancel the self-update's work as
    // well.
    selfUpdateService = std::make_unique<SelfUpdateService>(*processService, settings, httpStop.get_token());
    forumService = std::make_unique<ForumService>(settings.WebsiteOrigin);
}

LauncherService::~LauncherService() = default;

void LauncherService::HandleUiMessage(PhotinoWindow& window, const PhotinoMessage& message)
{
    try {
        Dispatch(window, message);
    } catch (const OperationCanceled&) {
        // A cancellation while no stop was requested did not come from Dispose, so it is rethrown
        // as a real error.
        if (!httpStop.stop_requested()) throw;
    }
}

void LauncherService::Dispatch(PhotinoWindow& window, const PhotinoMessage& message)
{
    switch (message.MessageType) {
    case Type::READY:
        HandleReady(window);
        return;
    case Type::CONFIGURATION:
        HandleConfiguration(window, message);
        return;
    case Type::LOGIN:
        HandleLogin(window);
        return;
    case Type::START:
        HandleStart(window, message);
        return;
    case Type::MOVEWINDOW:
        MoveWindow(window, message);
        return;
    case Type::EXIT:
        window.Close();
        return;
    default:
        // Unknown types, including numbers read without a matching name, are reported to the page
        // by name or number.
        PhotinoExtensions::SendMessageText(window,
                                           "Message nicht erkannt: " + PhotinoMessage::TypeName(message.MessageType));
        return;
    }
}

void LauncherService::MoveWindow(PhotinoWindow& window, const PhotinoMessage& message)
{
    // An absent offset leaves its coordinate where it is.
    int32_t dx = message.Value.value_or(0);
    int32_t dy = message.NextValue.value_or(0);
    // With no movement there is no round trip to the window's thread.
    if (dx == 0 && dy == 0) return;
    // 32-bit arithmetic that wraps instead of overflowing.
    auto add = [](int32_t a, int32_t b) {
        // Example: add(2147483647, 1) wraps through unsigned arithmetic to -2147483648 instead of
        // being undefined signed overflow.
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    // Read and set in one step on the window's thread, so that moves at once add up.
    window.Invoke([&] {
        WindowPoint at = window.Location();
        window.SetLocation({add(at.X, dx), add(at.Y, dy)});
    });
}

void LauncherService::HandleClosing(PhotinoWindow& window, BackgroundFlows& flows)
{
    window.SendNotification("Nebelmoor Launcher", "Logge aus");
    // The logout runs as its own flow, so closing the window does not wait for the revocation
    // request.
    flows.Start([this] { nextcloudService->Logout(); });
}

void LauncherService::WriteToLog(std::string_view tag, const std::optional<std::string>& text)
{
    logService->Write(tag, text);
}

void LauncherService::Dispose()
{
    // Flows may still hold the client, so it stays; its running and later requests are cancelled.
    httpStop.request_stop();
    logService->Dispose();
}

} // namespace nm
