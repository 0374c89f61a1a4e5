// A virtual X server of the test's own, and the X clients the GTK tests look through.
#pragma once

#include "ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nm::test {

// A top-level window as the X server sees it; X and Y are its position on the screen, Viewable
// whether it is mapped and shown.
struct XWindowGeometry {
    std::string Id;
    int Width = 0;
    int Height = 0;
    int X = 0;
    int Y = 0;
    bool Viewable = false;
};

// Xvfb on a display it picks itself, with a screen of the given size (by default ScreenWidth x
// ScreenHeight) at 96 DPI; ended with the object.
class XvfbDisplay {
public:
    static constexpr int ScreenWidth = 1600;
    static constexpr int ScreenHeight = 1200;

    // Throws std::runtime_error when the server does not come up.
    explicit XvfbDisplay(int width = ScreenWidth, int height = ScreenHeight);

    const std::string& Name() const { return name_; }
    // The environment for a GTK program on this display: no accessibility or session bus, no leak check.
    std::map<std::string, std::string> GtkEnvironment() const;
    // Runs an X client on this display to its end and returns what it printed.
    std::string Run(const std::filesystem::path& program, const std::vector<std::string>& args) const;
    // The window with this title, if the display has one.
    std::optional<XWindowGeometry> FindWindow(const std::string& title) const;

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

// Watches the server from its start on for the top-level windows' sizes (xev on the root window), so
// that it sees a size that lasted only a moment; ended with the object.
class TopLevelWatch {
public:
    // Returns once the watch sees the server's events; throws std::runtime_error when it does not.
    explicit TopLevelWatch(const XvfbDisplay& display);
    // The first size (width, height) the server gave this window, as it was created or changed;
    // nothing when the watch has not seen it within 10 seconds.
    std::optional<std::pair<int, int>> FirstSize(const std::string& windowId) const;

private:
    ChildProcess xev_;
};

// Polls the condition every 50 ms until it holds; false when the limit ran out first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace nm::test
