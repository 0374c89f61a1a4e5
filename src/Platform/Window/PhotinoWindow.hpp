#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nm {

struct WindowPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const WindowPoint&) const = default;
};

struct WindowSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const WindowSize&) const = default;
};

// A list of handlers; raising calls each one in the order of subscription.
template <typename... Args> class WindowEvent {
public:
    using Handler = std::function<void(Args...)>;
    WindowEvent& operator+=(Handler handler)
    {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
        return *this;
    }
    void Raise(Args... args) const
    {
        std::vector<Handler> copy;
        {
            std::lock_guard lock(mutex_);
            copy = handlers_;
        }
        for (const auto& h : copy)
            h(args...);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Handler> handlers_;
};

// The launcher's one window: a chromeless native window with a web view, served by the native
// module "Photino.Native.so" loaded at run time. Settings are made before WaitForClose creates
// the native window; every operation after that is safe from any thread (the module carries it
// to the window's thread).
class PhotinoWindow {
public:
    // Answers a request of the page to a registered custom scheme: the body, and the content type.
    using SchemeHandler = std::function<std::string(const std::string& url, std::string& contentType)>;

    // Loads the native module from the given path (by default "Photino.Native.so" beside the
    // running executable). Throws std::runtime_error naming the path when it cannot be loaded.
    explicit PhotinoWindow(const std::filesystem::path& nativeModule = DefaultModulePath());
    ~PhotinoWindow();
    PhotinoWindow(const PhotinoWindow&) = delete;
    PhotinoWindow& operator=(const PhotinoWindow&) = delete;

    static std::filesystem::path DefaultModulePath();

    // Start-up settings, applied when the native window is created.
    PhotinoWindow& SetTitle(std::string title);
    // Throws std::invalid_argument when the file exists neither at the path nor below the
    // executable's folder.
    PhotinoWindow& SetIconFile(const std::filesystem::path& icon);
    PhotinoWindow& SetUseOsDefaultSize(bool value);
    PhotinoWindow& SetUseOsDefaultLocation(bool value);
    PhotinoWindow& Center();
    PhotinoWindow& SetChromeless(bool value);
    PhotinoWindow& SetResizable(bool value);
    PhotinoWindow& RegisterCustomSchemeHandler(std::string scheme, SchemeHandler handler);
    // The start page, a local file; a page that does not exist leaves no start address.
    PhotinoWindow& Load(const std::filesystem::path& page);

    // Creates the native window and runs its message loop on the calling thread until the
    // window has closed. Throws std::runtime_error when there is no start address.
    void WaitForClose();

    // Raised on the window's thread.
    WindowEvent<PhotinoWindow&, const std::string&> WebMessageReceived;
    WindowEvent<PhotinoWindow&> WindowCreated;
    WindowEvent<PhotinoWindow&, WindowPoint> WindowLocationChanged;
    // A handler returning true would cancel the close.
    WindowEvent<PhotinoWindow&, bool&> WindowClosing;

    // Before creation: the start-up value; after: the native window's.
    int32_t ScreenDpi() const;
    WindowSize Size() const;
    PhotinoWindow& SetSize(int32_t width, int32_t height);
    WindowPoint Location() const;
    PhotinoWindow& SetLocation(WindowPoint location);
    bool Topmost() const;
    PhotinoWindow& SetTopmost(bool value);

    // Posts one string to the page. Throws std::logic_error when the native window does not
    // exist yet; once it has closed, the post is dropped.
    void SendWebMessage(const std::string& text);
    void SendNotification(const std::string& title, const std::string& text);
    // Modal message box; returns when the user has dismissed it.
    void ShowMessage(const std::string& title, const std::string& text, int buttons = 0, int icon = 0);
    // Closes the window, from any thread.
    void Close();
    // Runs the action on the window's thread and waits for it (an exception it throws is rethrown
    // here); false, and not run, when the native window does not exist.
    bool Invoke(const std::function<void()>& action);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nm
