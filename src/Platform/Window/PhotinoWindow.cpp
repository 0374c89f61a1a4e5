/*
 * Drives a native web-view window through a shared library loaded with dlopen, whose entry points
 * are looked up by name when the object is built. Before the native window exists, the setters
 * only record start-up settings in Impl under its mutex. WaitForClose then hands them all to the
 * module's constructor in one parameter block and blocks in the module's message loop. After that,
 * getters and setters forward to the live handle, and the module calls back through static
 * functions that find Impl from the context pointer and raise the owner's events. Once set, the
 * handle is released only in Impl's destructor.
 */
#include "Platform/Window/PhotinoWindow.hpp"

#include "Photino.Native.h"

#include <dlfcn.h>
#include <exception>
#include <stdexcept>

namespace nm {

namespace {

// Deleter for the module handle held in Impl::Library.
struct DlClose {
    void operator()(void* library) const { dlclose(library); }
};

// The module's entry points.
struct NativeApi {
    // Each pointer type comes from the header's declaration, so these entries always match the
    // module's declared signatures.
    decltype(&Photino_ctor) Ctor;
    decltype(&Photino_dtor) Dtor;
    decltype(&Photino_WaitForExit) WaitForExit;
    decltype(&Photino_Invoke) Invoke;
    decltype(&Photino_SendWebMessage) SendWebMessage;
    decltype(&Photino_GetScreenDpi) GetScreenDpi;
    decltype(&Photino_GetSize) GetSize;
    decltype(&Photino_SetSize) SetSize;
    decltype(&Photino_GetPosition) GetPosition;
    decltype(&Photino_SetPosition) SetPosition;
    decltype(&Photino_GetTopmost) GetTopmost;
    decltype(&Photino_SetTopmost) SetTopmost;
    decltype(&Photino_ShowNotification) ShowNotification;
    decltype(&Photino_ShowMessage) ShowMessage;
    decltype(&Photino_Close) Close;
};

// A missing symbol throws, naming the module and the symbol, so construction fails as a whole
// instead of leaving a null entry point.
template <typename F> void Bind(void* library, const std::filesystem::path& path, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    if (!target) throw std::runtime_error("native module " + path.string() + " lacks " + name);
}

std::filesystem::path ExecutableFolder()
{
    // Resolves the running executable through Linux's /proc link; read_symlink throws
    // std::filesystem::filesystem_error when that fails.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::string SchemeOf(const std::string& url)
{
    return url.substr(0, url.find(':'));
}

} // namespace

struct PhotinoWindow::Impl {
    // The window this Impl belongs to; every callback raises its events on it.
    PhotinoWindow& Owner;
    std::unique_ptr<void, DlClose> Library;
    // Filled by the constructor; every entry is non-null once construction succeeds.
    NativeApi Api{};

    // Guards the start-up settings and the handle; the handle lives until the destructor.
    mutable std::mutex Mutex;
    std::string Title;
    std::string IconFile;
    std::string StartFile;
    WindowSize StartSize;
    WindowPoint StartLocation;
    bool UseOsDefaultSize = true;
    bool UseOsDefaultLocation = true;
    bool Centered = false;
    bool Chromeless = false;
    bool Resizable = true;
    bool StartTopmost = false;
    // Kept in registration order; the names are also passed to the native constructor.
    std::vector<std::pair<std::string, SchemeHandler>> Schemes;
    // Null until Create succeeds.
    PhotinoWindowHandle* Handle = nullptr;

    Impl(PhotinoWindow& owner, const std::filesystem::path& module) : Owner(owner)
    {
        // Never unloaded: the libraries it brings (GTK, WebKit) keep threads and registered types.
        Library.reset(dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        // dlerror may return null, hence the empty fallback in the message.
        if (!Library) {
            const char* reason = dlerror();
            throw std::runtime_error("cannot load native module " + module.string() + ": " + (reason ? reason : ""));
        }
        void* lib = Library.get();
        Bind(lib, module, "Photino_ctor", Api.Ctor);
        Bind(lib, module, "Photino_dtor", Api.Dtor);
        Bind(lib, module, "Photino_WaitForExit", Api.WaitForExit);
        Bind(lib, module, "Photino_Invoke", Api.Invoke);
        Bind(lib, module, "Photino_SendWebMessage", Api.SendWebMessage);
        Bind(lib, module, "Photino_GetScreenDpi", Api.GetScreenDpi);
        Bind(lib, module, "Photino_GetSize", Api.GetSize);
        Bind(lib, module, "Photino_SetSize", Api.SetSize);
        Bind(lib, module, "Photino_GetPosition", Api.GetPosition);
        Bind(lib, module, "Photino_SetPosition", Api.SetPosition);
        Bind(lib, module, "Photino_GetTopmost", Api.GetTopmost);
        Bind(lib, module, "Photino_SetTopmost", Api.SetTopmost);
        Bind(lib, module, "Photino_ShowNotification", Api.ShowNotification);
        Bind(lib, module, "Photino_ShowMessage", Api.ShowMessage);
        Bind(lib, module, "Photino_Close", Api.Close);
    }

    ~Impl()
    {
        // Only a created window has a handle to destroy; Library is released after this body, so
        // Dtor is still mapped when it runs.
        if (Handle) Api.Dtor(Handle);
    }

    PhotinoWindowHandle* Native() const
    {
        std::lock_guard lock(Mutex);
        return Handle;
    }

    // Asks the native window once it exists, else the start-up settings.
    template <typename Live, typename Start> auto Read(Live live, Start start) const
    {
        PhotinoWindowHandle* native;
        {
            std::lock_guard lock(Mutex);
            native = Handle;
            // start() runs under the lock so start-up settings are read consistently, while live()
            // runs after unlocking, so a native call that blocks or calls back does not hold the
            // mutex.
            if (!native) return start();
        }
        // The pointer stays usable after unlocking because the handle is never reset before the
        // destructor.
        return live(native);
    }

    // Changes the native window once it exists, else the start-up settings.
    template <typename Live, typename Start> void Apply(Live live, Start start)
    {
        // Reuses Read with both branches returning a dummy 0, since Read's return type comes from
        // its lambdas.
        Read(
            [&](PhotinoWindowHandle* native) {
                live(native);
                return 0;
            },
            [&] {
                start();
                return 0;
            });
    }

    // Recovers Impl from the context pointer Create registered as params.context.
    static Impl& Of(void* context) { return *static_cast<Impl*>(context); }

    static void OnWebMessage(void* context, const char* message)
    {
        // Raised on whichever thread the module calls from.
        Of(context).Owner.WebMessageReceived.Raise(Of(context).Owner, message);
    }
    static void OnCreated(void* context) { Of(context).Owner.WindowCreated.Raise(Of(context).Owner); }
    static void OnMoved(void* context, int32_t x, int32_t y)
    {
        Of(context).Owner.WindowLocationChanged.Raise(Of(context).Owner, WindowPoint{x, y});
    }
    static bool OnClosing(void* context)
    {
        // Each handler sees the value the previous one left, and the value after all of them is
        // returned to the module.
        bool cancel = false;
        Of(context).Owner.WindowClosing.Raise(Of(context).Owner, cancel);
        return cancel;
    }
    static void OnSchemeRequest(void* context, const char* url, PhotinoSchemeResponder respond, void* responder)
    {
        auto& self = Of(context);
        auto scheme = SchemeOf(url);
        // The first registration for the scheme answers; when none matches, respond is not called.
        for (const auto& [name, handler] : self.Schemes) {
            if (name != scheme) continue;
            // The handler sets the content type through this out parameter while producing the
            // body.
            std::string contentType;
            auto body = handler(url, contentType);
            // Both strings live until this return, so the pointers handed to respond stay valid
            // for the whole call.
            respond(responder, contentType.c_str(), body.data(), body.size());
            return;
        }
    }

    PhotinoWindowHandle* Create()
    {
        std::lock_guard lock(Mutex);
        // A second WaitForClose throws here.
        if (Handle) throw std::logic_error("the native window was already created");
        // Load leaves StartFile empty for a page that is missing, and that case surfaces here.
        if (StartFile.empty()) throw std::runtime_error("the window has no start address (start page not found)");
        // Pointers into the strings held in Schemes; the mutex stays held through the constructor
        // call, so no registration can move them meanwhile.
        std::vector<const char*> schemeNames;
        for (const auto& scheme : Schemes)
            schemeNames.push_back(scheme.first.c_str());
        PhotinoInitParams params{};
        params.title = Title.c_str();
        params.iconFile = IconFile.c_str();
        params.startFile = StartFile.c_str();
        params.width = StartSize.Width;
        params.height = StartSize.Height;
        params.left = StartLocation.X;
        params.top = StartLocation.Y;
        params.useOsDefaultSize = UseOsDefaultSize;
        params.useOsDefaultLocation = UseOsDefaultLocation;
        params.centerOnInitialize = Centered;
        params.chromeless = Chromeless;
        params.resizable = Resizable;
        params.topmost = StartTopmost;
        params.customSchemeNames = schemeNames.data();
        params.customSchemeCount = static_cast<int32_t>(schemeNames.size());
        // This Impl is handed back as the context of every callback assigned below.
        params.context = this;
        params.webMessageReceived = &OnWebMessage;
        params.created = &OnCreated;
        params.moved = &OnMoved;
        params.closing = &OnClosing;
        params.customSchemeRequest = &OnSchemeRequest;
        // Starts empty so the message still reads sensibly if the module writes nothing.
        char error[512] = "";
        // Handle is set while the lock is held, so Read and Native see either null or the finished
        // handle.
        Handle = Api.Ctor(&params, error, sizeof error);
        if (!Handle) throw std::runtime_error(std::string("cannot create the native window: ") + error);
        return Handle;
    }
};

// Impl gets *this so callbacks can reach the public events; a load or bind failure throws out of
// here.
PhotinoWindow::PhotinoWindow(const std::filesystem::path& nativeModule) : impl_(std::make_unique<Impl>(*this, nativeModule)) {}

PhotinoWindow::~PhotinoWindow() = default;

std::filesystem::path PhotinoWindow::DefaultModulePath()
{
    return ExecutableFolder() / "Photino.Native.so";
}

PhotinoWindow& PhotinoWindow::SetTitle(std::string title)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Title = std::move(title);
    return *this;
}

PhotinoWindow& PhotinoWindow::SetIconFile(const std::filesystem::path& icon)
{
    // The path is tried first as given, relative to the working directory, then relative to the
    // executable's folder.
    std::filesystem::path found;
    if (std::filesystem::exists(icon))
        found = icon;
    else if (auto below = ExecutableFolder() / icon; std::filesystem::exists(below))
        found = below;
    else
        throw std::invalid_argument("icon file not found: " + icon.string());
    std::lock_guard lock(impl_->Mutex);
    // Stored as an absolute path so the module gets one that does not depend on the working
    // directory.
    impl_->IconFile = std::filesystem::absolute(found).string();
    return *this;
}

PhotinoWindow& PhotinoWindow::SetUseOsDefaultSize(bool value)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->UseOsDefaultSize = value;
    return *this;
}

PhotinoWindow& PhotinoWindow::SetUseOsDefaultLocation(bool value)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->UseOsDefaultLocation = value;
    return *this;
}

PhotinoWindow& PhotinoWindow::Center()
{
    std::lock_guard lock(impl_->Mutex);
    // No setter turns centering off again once it is set.
    impl_->Centered = true;
    return *this;
}

PhotinoWindow& PhotinoWindow::SetChromeless(bool value)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Chromeless = value;
    return *this;
}

PhotinoWindow& PhotinoWindow::SetResizable(bool value)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Resizable = value;
    return *this;
}

PhotinoWindow& PhotinoWindow::RegisterCustomSchemeHandler(std::string scheme, SchemeHandler handler)
{
    std::lock_guard lock(impl_->Mutex);
    // Registering a scheme twice keeps both entries, and only the first of them answers.
    impl_->Schemes.emplace_back(std::move(scheme), std::move(handler));
    return *this;
}

PhotinoWindow& PhotinoWindow::Load(const std::filesystem::path& page)
{
    std::error_code ec;
    // The error_code overloads do not throw; any failure, or a path that is not a regular file,
    // leaves StartFile empty.
    auto absolute = std::filesystem::absolute(page, ec);
    std::lock_guard lock(impl_->Mutex);
    impl_->StartFile = !ec && std::filesystem::is_regular_file(absolute, ec) ? absolute.string() : std::string();
    return *this;
}

void PhotinoWindow::WaitForClose()
{
    // Create throws before the loop starts when the window already exists or has no start page;
    // otherwise this blocks until the module's loop ends.
    impl_->Api.WaitForExit(impl_->Create());
}

int32_t PhotinoWindow::ScreenDpi() const
{
    // Before creation the DPI is reported as 96.
    return impl_->Read([&](PhotinoWindowHandle* native) { return impl_->Api.GetScreenDpi(native); },
                       [] { return int32_t{96}; });
}

WindowSize PhotinoWindow::Size() const
{
    return impl_->Read(
        [&](PhotinoWindowHandle* native) {
            WindowSize size;
            impl_->Api.GetSize(native, &size.Width, &size.Height);
            return size;
        },
        [&] { return impl_->StartSize; });
}

PhotinoWindow& PhotinoWindow::SetSize(int32_t width, int32_t height)
{
    impl_->Apply([&](PhotinoWindowHandle* native) { impl_->Api.SetSize(native, width, height); },
                 [&] {
                     // Recorded as the start size handed to the module's constructor.
                     impl_->StartSize = {width, height};
                 });
    return *this;
}

WindowPoint PhotinoWindow::Location() const
{
    return impl_->Read(
        [&](PhotinoWindowHandle* native) {
            WindowPoint location;
            impl_->Api.GetPosition(native, &location.X, &location.Y);
            return location;
        },
        [&] { return impl_->StartLocation; });
}

PhotinoWindow& PhotinoWindow::SetLocation(WindowPoint location)
{
    impl_->Apply([&](PhotinoWindowHandle* native) { impl_->Api.SetPosition(native, location.X, location.Y); },
                 [&] { impl_->StartLocation = location; });
    return *this;
}

bool PhotinoWindow::Topmost() const
{
    return impl_->Read([&](PhotinoWindowHandle* native) { return impl_->Api.GetTopmost(native); },
                       [&] { return impl_->StartTopmost; });
}

PhotinoWindow& PhotinoWindow::SetTopmost(bool value)
{
    impl_->Apply([&](PhotinoWindowHandle* native) { impl_->Api.SetTopmost(native, value); },
                 [&] { impl_->StartTopmost = value; });
    return *this;
}

void PhotinoWindow::SendWebMessage(const std::string& text)
{
    auto* native = impl_->Native();
    if (!native) throw std::logic_error("cannot post to the page: the native window does not exist yet");
    // A closed window drops the post: flows still running while the launcher ends must not crash it.
    impl_->Api.SendWebMessage(native, text.c_str());
}

void PhotinoWindow::SendNotification(const std::string& title, const std::string& text)
{
    // Before creation these calls do nothing, unlike SendWebMessage, which throws.
    if (auto* native = impl_->Native()) impl_->Api.ShowNotification(native, title.c_str(), text.c_str());
}

void PhotinoWindow::ShowMessage(const std::string& title, const std::string& text, int buttons, int icon)
{
    if (auto* native = impl_->Native()) impl_->Api.ShowMessage(native, title.c_str(), text.c_str(), buttons, icon);
}

void PhotinoWindow::Close()
{
    if (auto* native = impl_->Native()) impl_->Api.Close(native);
}

bool PhotinoWindow::Invoke(const std::function<void()>& action)
{
    auto* native = impl_->Native();
    if (!native) return false;
    // Carries the action and any exception through the single void pointer the module's callback
    // receives.
    struct Call {
        const std::function<void()>& Action;
        std::exception_ptr Error;
    } call{action, nullptr};
    bool ran = impl_->Api.Invoke(
        native,
        [](void* argument) {
            auto& c = *static_cast<Call*>(argument);
            try {
                c.Action();
            } catch (...) {
                c.Error = std::current_exception();
            }
        },
        &call);
    // An exception from the action is rethrown on the calling thread, and then ran is not
    // returned.
    if (call.Error) std::rethrow_exception(call.Error);
    return ran;
}

} // namespace nm
