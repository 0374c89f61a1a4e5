#pragma once

#include "Service/Model/PhotinoMessage.hpp"

#include <optional>
#include <string>

namespace nm {

class LauncherService;
class PhotinoWindow;

// The launcher's only road to and from the page.
namespace PhotinoExtensions {

// Writes the message as indented JSON, logs it with the tag "send" and posts it to the page.
void SendWebMessageAsync(PhotinoWindow& window, const PhotinoMessage& message);

// Sends one status or error line for the player: a MESSAGE without values.
void SendMessageText(PhotinoWindow& window, const std::string& text);

// The receive path after its "received" log entry: reads the page's text as a message, reports a
// completed self-update on READY and hands the message to the dispatcher. Throws JsonError for a
// text the strict contract rejects.
void ReceiveWebMessage(LauncherService& launcher, const std::optional<std::string>& updatedFrom, PhotinoWindow& window,
                       const std::string& text);

} // namespace PhotinoExtensions
} // namespace nm
