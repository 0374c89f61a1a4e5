// The real launcher executable in the real GTK window, under a virtual X server of the test's own.
#include "AppScript.hpp"
#include "ChildProcess.hpp"
#include "TempDir.hpp"
#include "XvfbDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr int MoveX = 40;
constexpr int MoveY = -30;

// The page sends READY again after every answered round and reads the step the test wants next
// from the configuration the launcher answers with ("config.json" is read on every READY): "wait"
// does nothing, "move" sends one MOVEWINDOW, "exit" sends EXIT. What the page gets it sends back as MESSAGE, which the
// launcher does not handle but logs as received: the answers of the first round, and what a request
// to the scheme "app" gave (fetched, not run, so that the script's alert cannot block the page).
const std::string Page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>test page</title></head>
<body style="background:#236;color:#fff;font:28px sans-serif">
<h1>Nebelmoor test page</h1>
<pre id="status" style="font-size:14px;white-space:pre-wrap"></pre>
<script>
function send(type, value, nextValue, message) {
    window.external.sendMessage(JSON.stringify({MessageType: type, Value: value, NextValue: nextValue, Message: message}));
}
function report(kind, value) {
    send('MESSAGE', null, null, JSON.stringify({Kind: kind, Value: value}));
}
var round = 0, answers = [], step = '', moved = false;
function ready() {
    round++;
    send('READY', null, null, null);
}
window.external.receiveMessage(function (text) {
    var message = JSON.parse(text);
    document.getElementById('status').textContent += text + '\n';
    if (round === 1) answers.push(text);
    if (message.MessageType === 'CONFIGURATION') step = JSON.parse(message.Message).ClassicUOLauncherPath;
    if (message.MessageType !== 'FORUMMESSAGE') return;
    if (round === 1) report('answers', answers);
    if (step === 'exit') {
        send('EXIT', null, null, null);
        return;
    }
    if (step === 'move' && !moved) {
        moved = true;
        send('MOVEWINDOW', )" +
                         std::to_string(MoveX) + ", " + std::to_string(MoveY) + R"(, null);
    }
    window.setTimeout(ready, 300);
});
fetch('app://localhost/anything.js')
    .then(function (response) {
        return response.text().then(function (body) {
            report('script', {Status: response.status, Type: response.headers.get('Content-Type'), Body: body});
        });
    })
    .catch(function (error) { report('script', {Error: String(error)}); });
ready();
</script></body></html>
)";

// The texts of the log's "received" entries, in order (the page sends each on one line).
std::vector<std::string> ReceivedTexts(const std::string& log)
{
    std::vector<std::string> texts;
    std::istringstream lines(log);
    const std::regex received(R"(^\S+ \[received\] (.*)$)");
    std::smatch found;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, found, received)) texts.push_back(found[1]);
    return texts;
}

// What the page reported of this kind, from the received entries.
std::optional<json> Report(const std::vector<std::string>& received, const std::string& kind)
{
    for (const auto& text : received) {
        auto message = json::parse(text);
        if (message.at("MessageType") != "MESSAGE") continue;
        auto report = json::parse(message.at("Message").get<std::string>());
        if (report.at("Kind") == kind) return report.at("Value");
    }
    return std::nullopt;
}

// The configuration that tells the page its next step.
json Configuration(const std::string& step)
{
    return {{"ClassicUOLauncherPath", step}, {"UltimaOnlinePath", "./Nebelmoor/client"}};
}

class LauncherWindowTest : public ::testing::Test {
protected:
    explicit LauncherWindowTest(int screenWidth = test::XvfbDisplay::ScreenWidth,
                                int screenHeight = test::XvfbDisplay::ScreenHeight)
        : x(screenWidth, screenHeight)
    {
        std::filesystem::copy_file(NM_LAUNCHER_EXE, dir / "NMLauncher");
        std::filesystem::copy_file(NM_GTK_MODULE, dir / "Photino.Native.so");
        test::WriteFile(dir / "wwwroot" / "index.html", Page);
        std::filesystem::create_directories(dir / "wwwroot" / "assets");
        std::filesystem::copy_file(std::filesystem::path(NM_SOURCE_DIR) / "dev" / "wwwroot" / "assets" /
                                       "sonne-1-icon.ico",
                                   dir / "wwwroot" / "assets" / "sonne-1-icon.ico");
        Signal("wait");
    }

    // Tells the page its next step: the launcher hands it over in its next CONFIGURATION answer.
    void Signal(const std::string& step)
    {
        test::WriteFile(dir / "config.json.new", Configuration(step).dump());
        std::filesystem::rename(dir / "config.json.new", dir / "config.json");
    }

    // Waits until the launcher's window is shown and matches the condition, or the launcher ended.
    std::optional<test::XWindowGeometry> WaitForWindow(test::ChildProcess& launcher,
                                                       const std::function<bool(const test::XWindowGeometry&)>& ok)
    {
        std::optional<test::XWindowGeometry> window;
        test::WaitUntil(
            [&] {
                window = x.FindWindow("Nebelmoor Launcher");
                return (window && window->Viewable && ok(*window)) || !launcher.Running();
            },
            120s);
        return window;
    }

    // Tells the page to send MOVEWINDOW and expects the window MoveX, MoveY further at its size.
    void ExpectMovedByThePage(test::ChildProcess& launcher, const test::XWindowGeometry& before)
    {
        Signal("move");
        auto window = WaitForWindow(launcher, [&](const auto& w) { return w.X != before.X || w.Y != before.Y; });
        ASSERT_TRUE(window) << launcher.StdErr();
        EXPECT_EQ(window->X, before.X + MoveX);
        EXPECT_EQ(window->Y, before.Y + MoveY);
        EXPECT_EQ(window->Width, before.Width);
        EXPECT_EQ(window->Height, before.Height);
    }

    test::TempDir dir;
    test::XvfbDisplay x;
};

TEST_F(LauncherWindowTest, OpensChromelessTalksWithThePageMovesAndExits)
{
    test::ChildProcess launcher(dir / "NMLauncher", {},
                                {.WorkingDirectory = dir.Path(), .Environment = x.GtkEnvironment()});

    auto window = WaitForWindow(launcher, [](const auto&) { return true; });
    ASSERT_TRUE(window && window->Viewable) << launcher.StdOut() << launcher.StdErr();
    EXPECT_EQ(window->Width, 1024);
    EXPECT_EQ(window->Height, 800);
    EXPECT_EQ(window->X, (test::XvfbDisplay::ScreenWidth - 1024) / 2);
    EXPECT_EQ(window->Y, (test::XvfbDisplay::ScreenHeight - 800) / 2);
    EXPECT_THAT(x.Run("/usr/bin/xdpyinfo", {}), HasSubstr("resolution:    96x96 dots per inch"));
    auto props = x.Run("/usr/bin/xprop", {"-id", window->Id, "_MOTIF_WM_HINTS", "WM_NAME", "_NET_WM_ICON"});
    // Flags 0x2 (decorations given), decorations 0: no frame.
    EXPECT_THAT(props, HasSubstr("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"));
    EXPECT_THAT(props, HasSubstr("WM_NAME(STRING) = \"Nebelmoor Launcher\""));
    EXPECT_THAT(props, HasSubstr("Icon ("));

    ExpectMovedByThePage(launcher, *window);

    Signal("exit");
    ASSERT_EQ(launcher.Wait(60s), 0) << launcher.StdErr();
    EXPECT_FALSE(x.FindWindow("Nebelmoor Launcher"));

    auto received = ReceivedTexts(test::ReadFile(dir / "log.txt"));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(json::parse(received.front()).at("MessageType"), "READY");
    EXPECT_EQ(json::parse(received.back()).at("MessageType"), "EXIT");

    auto script = Report(received, "script");
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, json({{"Status", 200}, {"Type", "text/javascript"}, {"Body", test::ExpectedAppScript}}));

    // The first READY's answers, less the answers to the page's own reports. The page may have
    // been told to move by then.
    auto answers = Report(received, "answers");
    ASSERT_TRUE(answers);
    std::vector<json> got;
    for (const auto& text : *answers) {
        auto message = json::parse(text.get<std::string>());
        if (message.at("Message").get<std::string>().rfind("Message nicht erkannt: ", 0) != 0) got.push_back(message);
    }
    ASSERT_EQ(got.size(), 4u) << answers->dump(2);
    EXPECT_EQ(got[0].at("Message"), "Konfigurationsdatei erfolgreich geladen: " + (dir / "config.json").string());
    EXPECT_EQ(
        got[1],
        json({{"MessageType", "VERSION"}, {"Value", nullptr}, {"NextValue", nullptr}, {"Message", NM_VERSION_TEXT}}));
    EXPECT_EQ(got[2].at("MessageType"), "CONFIGURATION");
    EXPECT_THAT(json::parse(got[2].at("Message").get<std::string>()),
                ::testing::AnyOf(Configuration("wait"), Configuration("move")));
    EXPECT_EQ(got[3].at("MessageType"), "FORUMMESSAGE");
}

// A 3000 x 2000 screen, large enough for the window at 200 %.
class LauncherWindowScaled : public LauncherWindowTest, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int Width = 3000;
    static constexpr int Height = 2000;
    LauncherWindowScaled() : LauncherWindowTest(Width, Height) {}
};

TEST_P(LauncherWindowScaled, CoversTheScaledSizeInDevicePixelsCentredAndMovesByDevicePixels)
{
    const int scale = GetParam();
    auto environment = x.GtkEnvironment();
    environment["GDK_SCALE"] = std::to_string(scale);
    test::TopLevelWatch watch(x);
    test::ChildProcess launcher(dir / "NMLauncher", {}, {.WorkingDirectory = dir.Path(), .Environment = environment});

    const int width = 1024 * scale;
    const int height = 800 * scale;
    auto sized = [&](const test::XWindowGeometry& w) {
        return w.Width == width && w.Height == height && w.X == (Width - width) / 2 && w.Y == (Height - height) / 2;
    };
    auto window = WaitForWindow(launcher, sized);
    ASSERT_TRUE(window && window->Viewable) << launcher.StdOut() << launcher.StdErr();
    EXPECT_EQ(window->Width, width);
    EXPECT_EQ(window->Height, height);
    EXPECT_EQ(window->X, (Width - width) / 2);
    EXPECT_EQ(window->Y, (Height - height) / 2);
    // It never had another size.
    EXPECT_EQ(watch.FirstSize(window->Id), std::pair(width, height));

    // The size holds: nothing grows it a second time.
    std::this_thread::sleep_for(1s);
    window = x.FindWindow("Nebelmoor Launcher");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Width, width);
    EXPECT_EQ(window->Height, height);

    // MOVEWINDOW's offsets are device pixels.
    ExpectMovedByThePage(launcher, *window);

    Signal("exit");
    EXPECT_EQ(launcher.Wait(60s), 0) << launcher.StdErr();
}

INSTANTIATE_TEST_SUITE_P(Scales, LauncherWindowScaled, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Scale" + std::to_string(info.param);
                         });

} // namespace
} // namespace nm
