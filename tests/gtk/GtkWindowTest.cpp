// The real GTK window under a virtual X server of the test's own.
#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;

constexpr const char* TestPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>test page</title>
<script src="app://localhost/probe.js"></script></head>
<body style="background:#2a6;color:#fff;font:32px sans-serif">
<h1 id="status">Nebelmoor test page</h1>
<script>
window.external.receiveMessage(function (message) {
    document.getElementById('status').textContent = 'received ' + message;
    window.external.sendMessage('got:' + message);
});
window.external.sendMessage('hello');
</script></body></html>
)";

// Waits until the child's standard output holds the text or the child ended; false after the limit.
bool WaitForOutput(test::ChildProcess& child, const std::string& text, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.StdOut().find(text) != std::string::npos) return true;
        if (!child.Running()) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Runs an X client to its end and returns what it printed.
std::string RunX(const std::string& display, const std::filesystem::path& program, const std::vector<std::string>& args)
{
    test::ChildProcess tool(program, args, {.WorkingDirectory = {}, .Environment = {{"DISPLAY", display}}});
    EXPECT_EQ(tool.Wait(30s), 0) << program << ": " << tool.StdErr();
    return tool.StdOut();
}

class GtkWindowTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<test::ChildProcess> server;
    std::string display;

    void SetUp() override
    {
        // -displayfd: the server picks a free display and prints its number.
        server = std::make_unique<test::ChildProcess>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server->StdOut().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
               server->Running())
            std::this_thread::sleep_for(50ms);
        auto number = server->StdOut();
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start: " << server->StdErr();
        display = ":" + number.substr(0, number.find('\n'));
    }
};

TEST_F(GtkWindowTest, ChromelessWindowTalksWithItsPageMovesAndCloses)
{
    auto page = dir / "wwwroot" / "index.html";
    auto icon = dir / "wwwroot" / "assets" / "sonne-1-icon.ico";
    auto closeFile = dir / "close";
    test::WriteFile(page, TestPage);
    std::filesystem::create_directories(icon.parent_path());
    ASSERT_EQ(std::system(("/usr/bin/convert -size 32x32 xc:orange " + icon.string()).c_str()), 0);

    test::ChildProcess host(NM_GTK_WINDOW_HOST, {NM_GTK_MODULE, page.string(), icon.string(), closeFile.string()},
                            {.WorkingDirectory = {},
                             .Environment = {{"DISPLAY", display},
                                             {"NO_AT_BRIDGE", "1"},
                                             {"GDK_BACKEND", "x11"},
                                             {"DBUS_SESSION_BUS_ADDRESS", ""},
                                             // GTK and WebKit keep their memory to the end; the leak
                                             // check's tracer also trips over WebKit's threads.
                                             {"ASAN_OPTIONS", "detect_leaks=0"}}});
    ASSERT_TRUE(WaitForOutput(host, "ready\n", 120s)) << host.StdOut() << host.StdErr();
    auto out = host.StdOut();
    EXPECT_THAT(out, ::testing::HasSubstr("created dpi=96 size=1024x800\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("received hello\nreceived "));
    EXPECT_THAT(out, ::testing::HasSubstr("received got:echo:hello\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("received scheme:ok\n"));

    // Centred on the 1600x1200 screen, then moved by (10, 20).
    std::smatch found;
    auto tree = RunX(display, "/usr/bin/xwininfo", {"-root", "-tree"});
    ASSERT_TRUE(std::regex_search(
        tree, found,
        std::regex(
            R"re(0x([0-9a-f]+) "Nebelmoor Launcher": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re")))
        << tree;
    std::string id = "0x" + found[1].str();
    EXPECT_EQ(found[2], "1024");
    EXPECT_EQ(found[3], "800");
    EXPECT_EQ(std::stoi(found[4]), (1600 - 1024) / 2 + 10);
    EXPECT_EQ(std::stoi(found[5]), (1200 - 800) / 2 + 20);
    EXPECT_THAT(out, ::testing::HasSubstr("moved " + found[4].str() + "," + found[5].str() + "\n"));

    auto props = RunX(display, "/usr/bin/xprop", {"-id", id, "_MOTIF_WM_HINTS", "WM_NAME", "_NET_WM_ICON"});
    // Flags 0x2 (decorations given), decorations 0: no frame.
    EXPECT_THAT(props, ::testing::HasSubstr("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"));
    EXPECT_THAT(props, ::testing::HasSubstr("WM_NAME(STRING) = \"Nebelmoor Launcher\""));
    EXPECT_THAT(props, ::testing::HasSubstr("Icon (32 x 32)"));

    test::WriteFile(closeFile, "");
    EXPECT_EQ(host.Wait(30s), 0) << host.StdErr();
    EXPECT_THAT(host.StdOut(), ::testing::EndsWith("closing\nclosed\n"));
}

} // namespace
} // namespace nm
