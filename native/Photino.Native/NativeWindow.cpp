/*
 * Shared window logic: StartSettings::From copies the caller's C parameters into owned strings and
 * callback pointers, and Check rejects settings without a usable start page or with a missing
 * icon. NativeWindow carries each public operation to the window thread through WindowThread.
 * Getters first refresh the last known state by querying on that thread, then read a copy under
 * stateMutex_. Setters apply their change and then record the state the window reports. Callbacks
 * go through the stored C function pointers, with the caller's context as their first argument.
 */
#include "NativeWindow.hpp"

#include <filesystem>
#include <stdexcept>

namespace photino {

namespace {
std::string Text(const char* value)
{
    // A null C string becomes "", so an unset field fails Check instead of crashing.
    return value ? value : "";
}
} // namespace

StartSettings StartSettings::From(const PhotinoInitParams& params)
{
    StartSettings s;
    s.Title = Text(params.title);
    s.IconFile = Text(params.iconFile);
    s.StartUrl = Text(params.startUrl);
    s.StartFile = Text(params.startFile);
    s.Width = params.width;
    s.Height = params.height;
    s.Left = params.left;
    s.Top = params.top;
    s.UseOsDefaultSize = params.useOsDefaultSize;
    s.UseOsDefaultLocation = params.useOsDefaultLocation;
    s.Center = params.centerOnInitialize;
    s.Chromeless = params.chromeless;
    s.Resizable = params.resizable;
    s.Topmost = params.topmost;
    // Names are read only while i < customSchemeCount; a zero or negative count reads none, and a
    // null name becomes "".
    for (int32_t i = 0; i < params.customSchemeCount; ++i)
        s.Schemes.push_back(Text(params.customSchemeNames[i]));
    s.Context = params.context;
    s.WebMessageReceived = params.webMessageReceived;
    s.Created = params.created;
    s.Moved = params.moved;
    s.Closing = params.closing;
    s.SchemeRequest = params.customSchemeRequest;
    return s;
}

void StartSettings::Check() const
{
    // A start URL wins: the file is checked only when there is no URL. For example, with no URL
    // and a missing "index.html", this throws "start page not found: index.html".
    if (StartUrl.empty() && StartFile.empty()) throw std::runtime_error("no start address");
    if (StartUrl.empty() && !std::filesystem::is_regular_file(StartFile))
        throw std::runtime_error("start page not found: " + StartFile);
    if (!IconFile.empty() && !std::filesystem::is_regular_file(IconFile))
        throw std::runtime_error("icon file not found: " + IconFile);
}

NativeWindow::NativeWindow(StartSettings settings, std::function<void()> wake)
    : settings_(std::move(settings)), thread_(std::move(wake))
{
    // last_ starts from the requested values, so a getter answers before the first Query; Dpi
    // keeps its default of 96.
    last_.Width = settings_.Width;
    last_.Height = settings_.Height;
    last_.X = settings_.Left;
    last_.Y = settings_.Top;
    last_.Topmost = settings_.Topmost;
}

void NativeWindow::WaitForExit()
{
    // The calling thread runs the build's loop; Stop follows only once RunLoop has returned after
    // the window closed.
    thread_.Attach();
    RunLoop();
    thread_.Stop();
}

bool NativeWindow::Invoke(PhotinoAction action, void* argument)
{
    // action and argument are captured by reference, which holds only because Call waits for the
    // window thread.
    return thread_.Call([&] { action(argument); });
}

bool NativeWindow::SendWebMessage(std::string message)
{
    return thread_.Post([this, message = std::move(message)] { PostToPage(message); });
}

int32_t NativeWindow::ScreenDpi()
{
    // Refresh updates last_ on the window thread, and Last then copies it under the mutex.
    Refresh();
    return Last().Dpi;
}

void NativeWindow::GetSize(int32_t& width, int32_t& height)
{
    Refresh();
    // One copy is taken, so width and height come from the same snapshot.
    auto s = Last();
    width = s.Width;
    height = s.Height;
}

void NativeWindow::SetSize(int32_t width, int32_t height)
{
    Change([this, width, height] { ApplySize(width, height); });
}

void NativeWindow::GetPosition(int32_t& x, int32_t& y)
{
    Refresh();
    auto s = Last();
    x = s.X;
    y = s.Y;
}

void NativeWindow::SetPosition(int32_t x, int32_t y)
{
    Change([this, x, y] { ApplyPosition(x, y); });
}

bool NativeWindow::Topmost()
{
    Refresh();
    return Last().Topmost;
}

void NativeWindow::SetTopmost(bool value)
{
    Change([this, value] { ApplyTopmost(value); });
}

void NativeWindow::ShowNotification(std::string title, std::string text)
{
    // On the window thread (a closing handler, say) it is shown before the caller goes on.
    if (thread_.OnWindowThread()) {
        // On a stopped window thread the notification is dropped.
        if (!thread_.Stopped()) Notify(title, text);
        return;
    }
    thread_.Post([this, title = std::move(title), text = std::move(text)] { Notify(title, text); });
}

void NativeWindow::ShowMessage(const std::string& title, const std::string& text, int32_t buttons, int32_t icon)
{
    // Captures by reference, which relies on Call waiting until the box is dismissed.
    thread_.Call([&] { MessageBox(title, text, buttons, icon); });
}

void NativeWindow::Close()
{
    thread_.Post([this] { CloseNow(); });
}

void NativeWindow::Remember(const State& state)
{
    // The window thread writes here while getters on other threads read through Last.
    std::lock_guard lock(stateMutex_);
    last_ = state;
}

NativeWindow::State NativeWindow::Last()
{
    std::lock_guard lock(stateMutex_);
    return last_;
}

void NativeWindow::Change(std::function<void()> change)
{
    auto apply = [this, change = std::move(change)] {
        // Query follows the change, so last_ holds what the window reports, which may differ from
        // the requested values.
        change();
        Remember(Query());
    };
    // On the window thread (inside Invoke, say) the change is made before the caller goes on, so
    // that a getter right after it sees it.
    if (thread_.OnWindowThread()) {
        if (!thread_.Stopped()) apply();
        return;
    }
    thread_.Post(std::move(apply));
}

void NativeWindow::Refresh()
{
    thread_.Call([this] { Remember(Query()); });
}

void NativeWindow::RaiseCreated()
{
    // A null callback is skipped.
    if (settings_.Created) settings_.Created(settings_.Context);
}

void NativeWindow::RaiseMoved(int32_t x, int32_t y)
{
    if (settings_.Moved) settings_.Moved(settings_.Context, x, y);
}

bool NativeWindow::RaiseClosing()
{
    // Without a closing handler this is false and the close goes ahead.
    return settings_.Closing && settings_.Closing(settings_.Context);
}

void NativeWindow::RaiseWebMessage(const std::string& message)
{
    if (settings_.WebMessageReceived) settings_.WebMessageReceived(settings_.Context, message.c_str());
}

std::optional<SchemeAnswer> NativeWindow::RequestScheme(const std::string& url)
{
    if (!settings_.SchemeRequest) return std::nullopt;
    std::optional<SchemeAnswer> answer;
    // This captureless lambda converts to the C function pointer; responder points at answer, so a
    // second respond replaces the first. A null content type becomes "", and a null body gives an
    // empty body whatever length says.
    auto respond = [](void* responder, const char* contentType, const char* body, size_t length) {
        static_cast<std::optional<SchemeAnswer>*>(responder)->emplace(
            SchemeAnswer{contentType ? contentType : "", std::string(body ? body : "", body ? length : 0)});
    };
    settings_.SchemeRequest(settings_.Context, url.c_str(), respond, &answer);
    return answer;
}

void NativeWindow::CloseNow()
{
    if (thread_.Stopped() || RaiseClosing()) return;
    // The state is remembered before Destroy, so getters after the close return the last known
    // values.
    Remember(Query());
    Destroy();
}

} // namespace photino
