// A small program that hosts the window shell for the GTK tests. It reports every step on standard
// output, one line each:
//   WindowHost <module> <page> <icon> <close file>
// The page posts "hello", the host answers "echo:hello", the page posts back "got:echo:hello"; a
// script from the "app" scheme posts "scheme:ok". Then the host moves the window by (10, 20), prints
// "ready", and closes the window once the close file exists (after 60 seconds at the latest).
#include "Platform/Window/PhotinoWindow.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

namespace {

void Report(const std::string& line)
{
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: WindowHost <module> <page> <icon> <close file>\n";
        return 2;
    }
    std::filesystem::path closeFile = argv[4];
    nm::PhotinoWindow window(argv[1]);
    window.SetTitle("Nebelmoor Launcher")
        .SetIconFile(argv[3])
        .SetUseOsDefaultSize(false)
        .SetSize(1024, 800)
        .SetUseOsDefaultLocation(false)
        .Center()
        .SetChromeless(true)
        .SetResizable(false)
        .RegisterCustomSchemeHandler("app",
                                     [](const std::string&, std::string& contentType) {
                                         contentType = "text/javascript";
                                         return std::string("window.external.sendMessage('scheme:ok');");
                                     })
        .Load(argv[2]);

    bool echoed = false, schemed = false;
    std::optional<nm::WindowPoint> target;
    std::jthread closer;
    window.WindowCreated += [](nm::PhotinoWindow& w) {
        auto size = w.Size();
        Report("created dpi=" + std::to_string(w.ScreenDpi()) + " size=" + std::to_string(size.Width) + "x" +
               std::to_string(size.Height));
    };
    window.WebMessageReceived += [&](nm::PhotinoWindow& w, const std::string& text) {
        Report("received " + text);
        if (text == "hello") w.SendWebMessage("echo:hello");
        echoed = echoed || text == "got:echo:hello";
        schemed = schemed || text == "scheme:ok";
        if (echoed && schemed && !target) {
            auto at = w.Location();
            target = nm::WindowPoint{at.X + 10, at.Y + 20};
            Report("moving to " + std::to_string(target->X) + "," + std::to_string(target->Y));
            w.SetLocation(*target);
        }
    };
    window.WindowLocationChanged += [&](nm::PhotinoWindow& w, nm::WindowPoint at) {
        Report("moved " + std::to_string(at.X) + "," + std::to_string(at.Y));
        if (!target || at != *target || closer.joinable()) return;
        Report("ready");
        closer = std::jthread([&w, closeFile](std::stop_token stop) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stop.stop_requested() && !std::filesystem::exists(closeFile) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            w.Close();
        });
    };
    window.WindowClosing += [](nm::PhotinoWindow&, bool&) { Report("closing"); };

    window.WaitForClose();
    Report("closed");
    return 0;
}
