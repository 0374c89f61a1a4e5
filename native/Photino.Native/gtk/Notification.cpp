/*
 * Shows a libnotify notification only when a session bus is already reachable, named by
 * DBUS_SESSION_BUS_ADDRESS or present as a bus socket in XDG_RUNTIME_DIR. libnotify is initialised
 * once under the application's name; when initialising or showing fails, it returns quietly.
 */
#include "Notification.hpp"

#include <cstdlib>
#include <filesystem>
#include <libnotify/notify.h>

namespace photino {

namespace {
bool SessionBusRuns()
{
    // An address that is set but empty counts as no bus, and the runtime directory is then not
    // checked.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return *address != '\0';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}
} // namespace

void ShowDesktopNotification(const std::string& application, const std::string& title, const std::string& text)
{
    if (!SessionBusRuns()) return;
    if (!notify_is_initted() && !notify_init(application.c_str())) return;
    NotifyNotification* notification = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) g_clear_error(&error);
    g_object_unref(notification);
}

} // namespace photino
