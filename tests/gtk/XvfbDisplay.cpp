#include "XvfbDisplay.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

namespace nm::test {

using namespace std::chrono_literals;

XvfbDisplay::XvfbDisplay(int width, int height)
{
    // -displayfd: the server picks a free display and prints its number. -noreset: without it the
    // server resets whenever its last client leaves (each xwininfo poll), and a client that
    // connects during the reset is refused.
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                  std::to_string(width) + "x" + std::to_string(height) + "x24", "-dpi",
                                                  "96", "-nolisten", "tcp", "-noreset"});
    WaitUntil([&] { return server_->StdOut().find('\n') != std::string::npos || !server_->Running(); }, 30s);
    auto number = server_->StdOut();
    if (number.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb did not report a display: " + server_->StdErr());
    name_ = ":" + number.substr(0, number.find('\n'));
}

std::map<std::string, std::string> XvfbDisplay::GtkEnvironment() const
{
    return {{"DISPLAY", name_},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            // Under the sanitizer build: GTK and WebKit keep their memory to the end, and the leak
            // check's tracer also trips over WebKit's threads, so the leak check would fail every run.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

std::string XvfbDisplay::Run(const std::filesystem::path& program, const std::vector<std::string>& args) const
{
    ChildProcess tool(program, args, {.WorkingDirectory = {}, .Environment = {{"DISPLAY", name_}}});
    EXPECT_EQ(tool.Wait(30s), 0) << program << ": " << tool.StdErr();
    return tool.StdOut();
}

std::optional<XWindowGeometry> XvfbDisplay::FindWindow(const std::string& title) const
{
    // xwininfo fails when no window has this name.
    ChildProcess info("/usr/bin/xwininfo", {"-name", title},
                      {.WorkingDirectory = {}, .Environment = {{"DISPLAY", name_}}});
    if (info.Wait(30s) != 0) return std::nullopt;
    auto out = info.StdOut();
    auto field = [&](const std::string& label, const std::string& value) {
        std::smatch found;
        if (!std::regex_search(out, found, std::regex(label + R"(:\s+)" + value)))
            throw std::runtime_error("xwininfo printed no " + label + ": " + out);
        return found[1].str();
    };
    return XWindowGeometry{.Id = field("Window id", "(0x[0-9a-f]+)"),
                           .Width = std::stoi(field("Width", R"((\d+))")),
                           .Height = std::stoi(field("Height", R"((\d+))")),
                           .X = std::stoi(field("Absolute upper-left X", R"((-?\d+))")),
                           .Y = std::stoi(field("Absolute upper-left Y", R"((-?\d+))")),
                           .Viewable = field("Map State", R"((\w+))") == "IsViewable"};
}

TopLevelWatch::TopLevelWatch(const XvfbDisplay& display)
    : xev_("/usr/bin/xev", {"-root", "-event", "substructure", "-event", "property"},
           {.WorkingDirectory = {}, .Environment = {{"DISPLAY", display.Name()}}})
{
    // A property set on the root window shows that xev has chosen its events.
    auto seen = WaitUntil(
        [&] {
            display.Run("/usr/bin/xprop", {"-root", "-f", "NM_WATCH", "8s", "-set", "NM_WATCH", "1"});
            return xev_.StdOut().find("(NM_WATCH)") != std::string::npos || !xev_.Running();
        },
        30s);
    if (!seen || !xev_.Running()) throw std::runtime_error("xev does not watch the display: " + xev_.StdErr());
}

std::optional<std::pair<int, int>> TopLevelWatch::FirstSize(const std::string& windowId) const
{
    // CreateNotify and ConfigureNotify print "window <id>, (<x>,<y>), width <w>, height <h>".
    const std::regex sized(R"(window (0x[0-9a-f]+), \(-?\d+,-?\d+\), width (\d+), height (\d+))");
    std::optional<std::pair<int, int>> first;
    // xev may print a moment after the server sent the event.
    WaitUntil(
        [&] {
            const auto out = xev_.StdOut();
            for (std::sregex_iterator it(out.begin(), out.end(), sized), end; it != end && !first; ++it)
                if ((*it)[1] == windowId) first = std::pair{std::stoi((*it)[2]), std::stoi((*it)[3])};
            return first.has_value();
        },
        10s);
    return first;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

} // namespace nm::test
