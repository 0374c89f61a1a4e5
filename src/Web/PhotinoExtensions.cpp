#include "Web/PhotinoExtensions.hpp"

#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/LauncherService.hpp"
#include "Service/LogService.hpp"
#include "Web/AotPreciseSerializationContext.hpp"

namespace nm::PhotinoExtensions {

void SendWebMessageAsync(PhotinoWindow& window, const PhotinoMessage& message)
{
    std::string text = AotPreciseSerializationContext::Default().Serialize(message);
    if (LogService* log = LogService::Instance()) log->Write("send", text);
    window.SendWebMessage(text);
}

void SendMessageText(PhotinoWindow& window, const std::string& text)
{
    SendWebMessageAsync(window, PhotinoMessage(PhotinoMessage::PhotinoMessageType::MESSAGE, std::nullopt, text));
}

void ReceiveWebMessage(LauncherService& launcher, const std::optional<std::string>& updatedFrom, PhotinoWindow& window,
                       const std::string& text)
{
    std::optional<PhotinoMessage> message = AotPreciseSerializationContext::Default().DeserializePhotinoMessage(text);
    if (!message) return;
    if (message->MessageType == PhotinoMessage::PhotinoMessageType::READY && updatedFrom) {
        SendMessageText(window, "Update des Launchers von Version " + *updatedFrom + " auf Version " +
                                    launcher.Version() + " erfolgreich!");
    }
    launcher.HandleUiMessage(window, *message);
}

} // namespace nm::PhotinoExtensions
