/* The C entry points of the native window module "Photino.Native.so". Both builds (gtk, headless)
 * export exactly these; the C++ window shell loads them with dlsym.
 *
 * Threads: Photino_ctor, Photino_WaitForExit and Photino_dtor run on one thread, the window thread.
 * Every other entry point may be called from any thread: the module carries it to the window
 * thread. Setters, Photino_SendWebMessage, Photino_ShowNotification and Photino_Close return at once;
 * getters, Photino_ShowMessage and Photino_Invoke wait for the window thread (called on it, they and
 * the setters run at once, so a getter after a setter inside Photino_Invoke sees the change). All callbacks are raised
 * on the window thread. Once the window has closed, operations do nothing, getters return the last known values, and
 * nothing waits. */
#ifndef PHOTINO_NATIVE_H
#define PHOTINO_NATIVE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PhotinoWindowHandle PhotinoWindowHandle;

/* Hands the answer to a custom scheme request back to the module, which copies it. */
typedef void (*PhotinoSchemeResponder)(void* responder, const char* contentType, const char* body, size_t length);

typedef void (*PhotinoWebMessageCallback)(void* context, const char* message);
typedef void (*PhotinoCreatedCallback)(void* context);
typedef void (*PhotinoMovedCallback)(void* context, int32_t x, int32_t y);
/* Returns true to cancel the close. */
typedef bool (*PhotinoClosingCallback)(void* context);
/* Answers a request to a registered scheme by calling respond(responder, ...) once before it returns;
 * a request left without answer fails. */
typedef void (*PhotinoSchemeCallback)(void* context, const char* url, PhotinoSchemeResponder respond, void* responder);
typedef void (*PhotinoAction)(void* argument);

typedef struct PhotinoInitParams {
    const char* title;
    const char* iconFile; /* NULL or "": no icon */
    const char* startUrl; /* the start address; when NULL or "", startFile names a local page */
    const char* startFile;
    int32_t width;
    int32_t height;
    int32_t left;
    int32_t top;
    bool useOsDefaultSize;
    bool useOsDefaultLocation;
    bool centerOnInitialize;
    bool chromeless;
    bool resizable;
    bool topmost;
    const char* const* customSchemeNames;
    int32_t customSchemeCount;

    void* context; /* first argument of every callback */
    PhotinoWebMessageCallback webMessageReceived;
    PhotinoCreatedCallback created;
    PhotinoMovedCallback moved;
    PhotinoClosingCallback closing;
    PhotinoSchemeCallback customSchemeRequest;
} PhotinoInitParams;

/* Checks the parameters and prepares the window; NULL with a message in error when that fails
 * (no start address, a missing icon or page, no display). */
PhotinoWindowHandle* Photino_ctor(const PhotinoInitParams* params, char* error, size_t errorSize);
/* Releases the handle; never while Photino_WaitForExit runs. */
void Photino_dtor(PhotinoWindowHandle* window);
/* Shows the window, raises "created", and runs the message loop until the window has closed. */
void Photino_WaitForExit(PhotinoWindowHandle* window);

/* Runs the action on the window thread and waits for it; false (not run) once the window has closed. */
bool Photino_Invoke(PhotinoWindowHandle* window, PhotinoAction action, void* argument);
/* Posts one string to the page; false once the window has closed. */
bool Photino_SendWebMessage(PhotinoWindowHandle* window, const char* message);

/* Sizes and positions, the start parameters' among them, are device pixels; the screen DPI is 96 times
 * the scale factor of the window's screen. */
int32_t Photino_GetScreenDpi(PhotinoWindowHandle* window);
void Photino_GetSize(PhotinoWindowHandle* window, int32_t* width, int32_t* height);
void Photino_SetSize(PhotinoWindowHandle* window, int32_t width, int32_t height);
void Photino_GetPosition(PhotinoWindowHandle* window, int32_t* x, int32_t* y);
void Photino_SetPosition(PhotinoWindowHandle* window, int32_t x, int32_t y);
bool Photino_GetTopmost(PhotinoWindowHandle* window);
void Photino_SetTopmost(PhotinoWindowHandle* window, bool topmost);

/* A desktop notification; quietly nothing where no notification service runs. */
void Photino_ShowNotification(PhotinoWindowHandle* window, const char* title, const char* text);
/* buttons: 0 OK, 1 OK/Cancel, 2 Yes/No; icon: 0 information, 1 warning, 2 error, 3 question.
 * Returns when the box has been dismissed. */
void Photino_ShowMessage(PhotinoWindowHandle* window, const char* title, const char* text, int32_t buttons,
                         int32_t icon);
/* Raises "closing" (which may cancel) and closes the window; returns at once. */
void Photino_Close(PhotinoWindowHandle* window);

#ifdef __cplusplus
}
#endif

#endif
