#pragma once

#include "Photino.Native.h"
#include "WindowThread.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace photino {

// The start parameters, copied out of the caller's memory.
struct StartSettings {
    std::string Title;
    std::string IconFile;
    std::string StartUrl;
    std::string StartFile;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    bool UseOsDefaultSize = false;
    bool UseOsDefaultLocation = false;
    bool Center = false;
    bool Chromeless = false;
    bool Resizable = true;
    bool Topmost = false;
    std::vector<std::string> Schemes;

    void* Context = nullptr;
    PhotinoWebMessageCallback WebMessageReceived = nullptr;
    PhotinoCreatedCallback Created = nullptr;
    PhotinoMovedCallback Moved = nullptr;
    PhotinoClosingCallback Closing = nullptr;
    PhotinoSchemeCallback SchemeRequest = nullptr;

    static StartSettings From(const PhotinoInitParams& params);
    // Throws std::runtime_error when there is no start address, or the page or icon is missing.
    void Check() const;
};

struct SchemeAnswer {
    std::string ContentType;
    std::string Body;
};

// What both builds share: the start settings, the carrying of every operation to the window thread,
// the last known window state, and the raising of the callbacks.
class NativeWindow {
public:
    // wake: see WindowThread.
    NativeWindow(StartSettings settings, std::function<void()> wake);
    virtual ~NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void WaitForExit();
    bool Invoke(PhotinoAction action, void* argument);
    bool SendWebMessage(std::string message);
    int32_t ScreenDpi();
    void GetSize(int32_t& width, int32_t& height);
    void SetSize(int32_t width, int32_t height);
    void GetPosition(int32_t& x, int32_t& y);
    void SetPosition(int32_t x, int32_t y);
    bool Topmost();
    void SetTopmost(bool value);
    void ShowNotification(std::string title, std::string text);
    void ShowMessage(const std::string& title, const std::string& text, int32_t buttons, int32_t icon);
    void Close();

protected:
    struct State {
        int32_t Dpi = 96;
        int32_t Width = 0;
        int32_t Height = 0;
        int32_t X = 0;
        int32_t Y = 0;
        bool Topmost = false;
    };

    // On the window thread. RunLoop raises "created", then shows the window, and returns when it
    // closed.
    virtual void RunLoop() = 0;
    virtual void PostToPage(const std::string& message) = 0;
    // Each returns the window's state after the change (or the query).
    virtual State Query() = 0;
    virtual void ApplySize(int32_t width, int32_t height) = 0;
    virtual void ApplyPosition(int32_t x, int32_t y) = 0;
    virtual void ApplyTopmost(bool value) = 0;
    virtual void Notify(const std::string& title, const std::string& text) = 0;
    virtual void MessageBox(const std::string& title, const std::string& text, int32_t buttons, int32_t icon) = 0;
    // Closes the window after "closing" has let it; ends with Thread().Stop().
    virtual void Destroy() = 0;

    const StartSettings& Settings() const { return settings_; }
    WindowThread& Thread() { return thread_; }
    void Remember(const State& state);

    void RaiseCreated();
    void RaiseMoved(int32_t x, int32_t y);
    // True when a handler cancels the close.
    bool RaiseClosing();
    void RaiseWebMessage(const std::string& message);
    // Asks the scheme callback; nothing when it left the request without answer.
    std::optional<SchemeAnswer> RequestScheme(const std::string& url);
    // Window thread: "closing" first, then Destroy unless cancelled.
    void CloseNow();

private:
    State Last();
    // Queries the window on its thread (at once when closed: the last known state stays).
    void Refresh();
    // Queues a change of the window, remembering its state afterwards.
    void Change(std::function<void()> change);

    StartSettings settings_;
    WindowThread thread_;
    std::mutex stateMutex_;
    State last_;
};

// Builds this module's window; throws std::runtime_error when it cannot.
std::unique_ptr<NativeWindow> CreateNativeWindow(StartSettings settings);

} // namespace photino
