// The exported C entry points: each hands over to the module's window.
#include "NativeWindow.hpp"

#include <cstdio>
#include <exception>

using photino::NativeWindow;

// Sits behind the opaque C handle and owns the window through unique_ptr, so deleting the handle
// destroys the window.
struct PhotinoWindowHandle {
    std::unique_ptr<NativeWindow> Window;
};

extern "C" {

// Copies the parameters, checks them and builds the window; any std::exception from these steps
// becomes nullptr. params must not be null, as it is dereferenced at once.
__attribute__((visibility("default"))) PhotinoWindowHandle* Photino_ctor(const PhotinoInitParams* params, char* error,
                                                                         size_t errorSize)
{
    try {
        auto settings = photino::StartSettings::From(*params);
        settings.Check();
        return new PhotinoWindowHandle{photino::CreateNativeWindow(std::move(settings))};
    } catch (const std::exception& e) {
        // snprintf truncates the message to errorSize - 1 characters and ends it with NUL; a null
        // buffer or zero size gets no message.
        if (error && errorSize) std::snprintf(error, errorSize, "%s", e.what());
        return nullptr;
    }
}

// Deleting a null handle does nothing.
__attribute__((visibility("default"))) void Photino_dtor(PhotinoWindowHandle* window)
{
    delete window;
}

// Each entry point dereferences window unchecked: it must be a live handle from Photino_ctor.
__attribute__((visibility("default"))) void Photino_WaitForExit(PhotinoWindowHandle* window)
{
    window->Window->WaitForExit();
}

__attribute__((visibility("default"))) bool Photino_Invoke(PhotinoWindowHandle* window, PhotinoAction action,
                                                           void* argument)
{
    return window->Window->Invoke(action, argument);
}

// The text is copied into a std::string before it is posted, so the caller may free its buffer as
// soon as this returns.
__attribute__((visibility("default"))) bool Photino_SendWebMessage(PhotinoWindowHandle* window, const char* message)
{
    return window->Window->SendWebMessage(message);
}

__attribute__((visibility("default"))) int32_t Photino_GetScreenDpi(PhotinoWindowHandle* window)
{
    return window->Window->ScreenDpi();
}

__attribute__((visibility("default"))) void Photino_GetSize(PhotinoWindowHandle* window, int32_t* width,
                                                            int32_t* height)
{
    // width and height must be non-null; both are written from one snapshot of the window's state.
    window->Window->GetSize(*width, *height);
}

__attribute__((visibility("default"))) void Photino_SetSize(PhotinoWindowHandle* window, int32_t width, int32_t height)
{
    window->Window->SetSize(width, height);
}

__attribute__((visibility("default"))) void Photino_GetPosition(PhotinoWindowHandle* window, int32_t* x, int32_t* y)
{
    window->Window->GetPosition(*x, *y);
}

__attribute__((visibility("default"))) void Photino_SetPosition(PhotinoWindowHandle* window, int32_t x, int32_t y)
{
    window->Window->SetPosition(x, y);
}

__attribute__((visibility("default"))) bool Photino_GetTopmost(PhotinoWindowHandle* window)
{
    return window->Window->Topmost();
}

__attribute__((visibility("default"))) void Photino_SetTopmost(PhotinoWindowHandle* window, bool topmost)
{
    window->Window->SetTopmost(topmost);
}

__attribute__((visibility("default"))) void Photino_ShowNotification(PhotinoWindowHandle* window, const char* title,
                                                                     const char* text)
{
    // title and text are copied into strings, so they need not outlive the call while the
    // notification waits in the queue.
    window->Window->ShowNotification(title, text);
}

__attribute__((visibility("default"))) void Photino_ShowMessage(PhotinoWindowHandle* window, const char* title,
                                                                const char* text, int32_t buttons, int32_t icon)
{
    // The strings built from title and text live until ShowMessage returns.
    window->Window->ShowMessage(title, text, buttons, icon);
}

__attribute__((visibility("default"))) void Photino_Close(PhotinoWindowHandle* window)
{
    window->Window->Close();
}

} // extern "C"
