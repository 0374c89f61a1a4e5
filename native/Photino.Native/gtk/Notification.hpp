#pragma once

#include <string>

namespace photino {

// A desktop notification through libnotify; quietly nothing where no session bus runs (so that no
// bus is started on the way) or no notification service answers.
void ShowDesktopNotification(const std::string& application, const std::string& title, const std::string& text);

} // namespace photino
