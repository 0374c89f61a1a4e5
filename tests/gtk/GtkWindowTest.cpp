// The real GTK window under a virtual X server of the test's own.
#include "ChildProcess.hpp"
#include "TempDir.hpp"
#include "XvfbDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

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

class GtkWindowTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::XvfbDisplay x;
};

TEST_F(GtkWindowTest, ChromelessWindowTalksWithItsPageMovesAndCloses)
{
    auto page = dir / "wwwroot" / "index.html";
    auto icon = dir / "wwwroot" / "assets" / "sonne-1-icon.ico";
    auto closeFile = dir / "close";
    test::WriteFile(page, TestPage);
    std::filesystem::create_directories(icon.parent_path());
    // ImageMagick draws a 32x32 orange image as the icon; the xprop check later expects that size.
    ASSERT_EQ(std::system(("/usr/bin/convert -size 32x32 xc:orange " + icon.string()).c_str()), 0);

    // The host gets the module, the page, the icon and the close file; the window shows on the
    // test's own Xvfb display through its environment.
    test::ChildProcess host(NM_GTK_WINDOW_HOST, {NM_GTK_MODULE, page.string(), icon.string(), closeFile.string()},
                            {.WorkingDirectory = {}, .Environment = x.GtkEnvironment()});
    // Stops waiting early if the host exits, so a crash is reported with its stderr instead of as
    // a 120-second timeout.
    ASSERT_TRUE(
        test::WaitUntil([&] { return host.StdOut().find("ready\n") != std::string::npos || !host.Running(); }, 120s));
    ASSERT_THAT(host.StdOut(), ::testing::HasSubstr("ready\n")) << host.StdErr();
    auto out = host.StdOut();
    EXPECT_THAT(out, ::testing::HasSubstr("created dpi=96 size=1024x800\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("received hello\nreceived "));
    // The page prefixed "got:" to "echo:hello", so the host had sent "echo:hello" to the page.
    EXPECT_THAT(out, ::testing::HasSubstr("received got:echo:hello\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("received scheme:ok\n"));

    // Centred on the 1600x1200 screen, then moved by (10, 20).
    auto window = x.FindWindow("Nebelmoor Launcher");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Width, 1024);
    EXPECT_EQ(window->Height, 800);
    // With the screen at 1600x1200: X = (1600 - 1024) / 2 + 10 = 298 and Y = (1200 - 800) / 2 + 20
    // = 220.
    EXPECT_EQ(window->X, (test::XvfbDisplay::ScreenWidth - 1024) / 2 + 10);
    EXPECT_EQ(window->Y, (test::XvfbDisplay::ScreenHeight - 800) / 2 + 20);
    // The host's own "moved" line must report the same position that the X server shows.
    EXPECT_THAT(out,
                ::testing::HasSubstr("moved " + std::to_string(window->X) + "," + std::to_string(window->Y) + "\n"));

    auto props = x.Run("/usr/bin/xprop", {"-id", window->Id, "_MOTIF_WM_HINTS", "WM_NAME", "_NET_WM_ICON"});
    // Flags 0x2 (decorations given), decorations 0: no frame.
    EXPECT_THAT(props, ::testing::HasSubstr("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"));
    EXPECT_THAT(props, ::testing::HasSubstr("WM_NAME(STRING) = \"Nebelmoor Launcher\""));
    EXPECT_THAT(props, ::testing::HasSubstr("Icon (32 x 32)"));

    // Creating the close file makes the host close the window; it must exit with 0 and print
    // "closing" then "closed" last.
    test::WriteFile(closeFile, "");
    EXPECT_EQ(host.Wait(30s), 0) << host.StdErr();
    EXPECT_THAT(host.StdOut(), ::testing::EndsWith("closing\nclosed\n"));
}

} // namespace
} // namespace nm
