/*
 * Carries messages between the launcher and the page. An outgoing message has its Message text
 * made valid UTF-8, is serialized, is logged when a LogService instance exists, and is posted.
 * Incoming text is deserialized, is answered with an update notice on READY when a previous
 * version was named, and is then handed to LauncherService.
 */
#include "Web/PhotinoExtensions.hpp"

#include "Platform/Json/Utf8.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/LauncherService.hpp"
#include "Service/LogService.hpp"
#include "Web/AotPreciseSerializationContext.hpp"

namespace nm::PhotinoExtensions {

void SendWebMessageAsync(PhotinoWindow& window, const PhotinoMessage& message)
{
    // Texts built from outside bytes (header values, reason phrases, paths) need not be UTF-8.
    PhotinoMessage valid = message;
    // Only the copy is repaired, so the caller's message stays as it was; no member other than
    // Message is touched.
    if (valid.Message) valid.Message = Utf8::MakeValid(*valid.Message);
    std::string text = AotPreciseSerializationContext::Default().Serialize(valid);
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
    // A text that yields no message is dropped without reaching the dispatcher.
    if (!message) return;
    // "--updated-from=" names no version: there is no update to report.
    if (message->MessageType == PhotinoMessage::PhotinoMessageType::READY && updatedFrom && !updatedFrom->empty()) {
        // Posted before the dispatcher sees READY, so it is the first post of the answer; the
        // response-file test checks exactly that.
        SendMessageText(window, "Update des Launchers von Version " + *updatedFrom + " auf Version " +
                                    launcher.Version() + " erfolgreich!");
    }
    launcher.HandleUiMessage(window, *message);
}

} // namespace nm::PhotinoExtensions
