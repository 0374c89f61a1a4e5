#include "Program.hpp"

#include "Platform/BackgroundFlows.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Process/TerminationSignals.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/LauncherOptions.hpp"
#include "Service/LauncherService.hpp"
#include "Service/LogService.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

namespace nm::Program {

namespace {

// The one script that answers every request to the scheme "app".
constexpr const char* AppScript =
    "\r\n"
    "                        (() =>{\r\n"
    "                            window.setTimeout(() => {\r\n"
    "                                alert(`\xF0\x9F\x8E\x89 Dynamically inserted JavaScript.`);\r\n"
    "                            }, 1000);\r\n"
    "                        })();\r\n"
    "                    ";

// What the window's handlers share for the run.
struct Host {
    LauncherService* launcher = nullptr;
    std::optional<std::string> updatedFrom;
    PhotinoWindow* window = nullptr;
    BackgroundFlows* flows = nullptr;
};
Host host;
std::atomic<bool> crashing{false};
std::atomic<bool> windowClosed{false};
// Set by SIGINT or SIGTERM, which may come before the native window exists.
std::atomic<bool> closeRequested{false};
std::thread::id windowThread;

[[noreturn]] void OnUnhandledException(const std::exception_ptr& error)
{
    crashing = true;
    // The log is flushed so the entries that led here are not lost with the process.
    if (LogService* log = LogService::Instance()) {
        try {
            log->Flush();
        } catch (...) {
        }
    }
    std::string text = "Die Anwendung ist leider angestürzt. Bitte melde den Fehler: " + DescribeException(error);
    std::cerr << text << std::endl;
    if (host.window) {
        host.window->ShowMessage("Crash!", text, 0, 0);
        host.window->Close();
        // The close is carried out by the window's thread; off that thread, wait for it (bounded).
        for (int i = 0; i < 500 && !windowClosed && std::this_thread::get_id() != windowThread; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::abort();
}

// Runs a window event handler; what escapes it goes to the crash handler.
template <typename F> void Guarded(F&& handler)
{
    try {
        handler();
    } catch (...) {
        OnUnhandledException(std::current_exception());
    }
}

std::string OnAppSchemeRequest(const std::string& /*url*/, std::string& contentType)
{
    contentType = "text/javascript";
    return AppScript;
}

void OnWindowLocationChanged(PhotinoWindow& window, WindowPoint /*location*/)
{
    Guarded([&] { SetDpiAwareSize(window, 1024, 800); });
}

void OnWindowCreated(PhotinoWindow& window)
{
    Guarded([&] {
        SetDpiAwareSize(window, 1024, 800);
        window.WindowLocationChanged += OnWindowLocationChanged;
        if (closeRequested) window.Close();
    });
}

void OnWebMessageReceived(PhotinoWindow& window, const std::string& text)
{
    Guarded([&] {
        // Logged before the flow is handed off, so the log's order is the order of arrival.
        host.launcher->WriteToLog("received", text);
        host.flows->Start(
            [&window, text] { PhotinoExtensions::ReceiveWebMessage(*host.launcher, host.updatedFrom, window, text); });
    });
}

void OnWindowClosing(PhotinoWindow& window, bool& cancel)
{
    Guarded([&] { host.launcher->HandleClosing(window, *host.flows); });
    cancel = false;
}

} // namespace

const std::filesystem::path& BaseDirectory()
{
    static const std::filesystem::path directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return directory;
}

const cli::Option& UpdatedFromOption()
{
    return LauncherOptions::UpdatedFrom();
}

const cli::Option& NoSelfUpdateOption()
{
    return LauncherOptions::NoSelfUpdate();
}

int Main(int argc, char** argv)
{
    cli::RootCommand root("NMLauncher - Dein Einstieg in die alte Nebelmoor");
    root.Add(UpdatedFromOption());
    root.Add(NoSelfUpdateOption());
    root.SetAction(OpenLauncher);
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::Invoke(root, args, Settings::FromBuild().Version, std::cout, std::cerr);
}

namespace {

// Kept alive past the action: flows still running when the window has closed may use them.
std::unique_ptr<LauncherService> launcher;
std::unique_ptr<PhotinoWindow> window;
std::unique_ptr<BackgroundFlows> flows;
// SIGINT and SIGTERM close the window as EXIT does, up to the end of the process.
std::unique_ptr<TerminationSignals> signals;

void RunWindow(const cli::ParseResult& parseResult)
{
    flows = std::make_unique<BackgroundFlows>(OnUnhandledException);
    window = std::make_unique<PhotinoWindow>();
    signals = std::make_unique<TerminationSignals>([target = window.get()] {
        closeRequested = true;
        target->Close();
    });
    const std::filesystem::path wwwroot = BaseDirectory() / "wwwroot";
    window->SetTitle("Nebelmoor Launcher")
        .SetIconFile(wwwroot / "assets" / "sonne-1-icon.ico")
        .SetUseOsDefaultSize(false)
        .SetSize(1024, 800)
        .SetUseOsDefaultLocation(false)
        .Center()
        .SetChromeless(true)
        .SetResizable(false)
        .RegisterCustomSchemeHandler("app", OnAppSchemeRequest);
    window->WebMessageReceived += OnWebMessageReceived;
    window->WindowClosing += OnWindowClosing;
    window->WindowCreated += OnWindowCreated;
    window->Load(wwwroot / "index.html");

    host = Host{launcher.get(), parseResult.GetString(UpdatedFromOption()), window.get(), flows.get()};
    windowThread = std::this_thread::get_id();
    window->WaitForClose();
    windowClosed = true;
    // A crash closes the window; the crash handler's thread ends the process.
    while (crashing)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

void OpenLauncher(const cli::ParseResult& parseResult)
{
    launcher = std::make_unique<LauncherService>(BaseDirectory(), Settings::FromBuild());
    if (parseResult.GetBool(NoSelfUpdateOption()).value_or(false)) launcher->DisableSelfUpdate();
    try {
        RunWindow(parseResult);
    } catch (...) {
        try {
            launcher->Dispose();
        } catch (...) {
        }
        throw;
    }
    launcher->Dispose();
    // Flows still running now (a logout, say) end with the process.
    if (!flows->WaitIdle(std::chrono::seconds(1))) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

PhotinoWindow& SetDpiAwareSize(PhotinoWindow& window, int32_t width, int32_t height)
{
    int32_t dpi = window.ScreenDpi();
    WindowSize size{(width * dpi) / 96, (height * dpi) / 96};
    if (window.Size() != size) window.SetSize(size.Width, size.Height);
    return window;
}

} // namespace nm::Program
