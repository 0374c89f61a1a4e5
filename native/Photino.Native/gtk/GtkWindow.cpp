// The real window: a GTK 3 window around a WebKitGTK web view.
#include "NativeWindow.hpp"
#include "Notification.hpp"
#include "Sandbox.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace photino {

namespace {

// The name under which BuildWebView registers the script message handler, and which BridgeScript
// reaches as window.webkit.messageHandlers.photino; the two must match.
constexpr const char* MessageChannel = "photino";

// Gives the page window.external.sendMessage(text) and window.external.receiveMessage(callback).
constexpr const char* BridgeScript = R"JS((function () {
    var receivers = [];
    window.__photinoDeliver = function (message) {
        receivers.forEach(function (receive) { receive(message); });
    };
    Object.defineProperty(window, 'external', {
        configurable: true,
        value: {
            sendMessage: function (message) { window.webkit.messageHandlers.photino.postMessage(String(message)); },
            receiveMessage: function (receive) { receivers.push(receive); }
        }
    });
})();)JS";

// Icon codes: 1 warning, 2 error, 3 question; any other value, 0 or negative included, gives
// information.
GtkMessageType MessageTypeOf(int32_t icon)
{
    switch (icon) {
    case 1:
        return GTK_MESSAGE_WARNING;
    case 2:
        return GTK_MESSAGE_ERROR;
    case 3:
        return GTK_MESSAGE_QUESTION;
    default:
        return GTK_MESSAGE_INFO;
    }
}

// Button codes: 1 OK and Cancel, 2 Yes and No; any other value gives a single OK.
GtkButtonsType ButtonsOf(int32_t buttons)
{
    switch (buttons) {
    case 1:
        return GTK_BUTTONS_OK_CANCEL;
    case 2:
        return GTK_BUTTONS_YES_NO;
    default:
        return GTK_BUTTONS_OK;
    }
}

// Owns a web context, a web view inside a toplevel window, and a GLib main loop; the window thread
// is the GTK main thread, which tasks from other threads reach through an idle source that Wake
// adds. Sizes cross in device pixels and are converted at each GTK call.
class GtkNativeWindow : public NativeWindow {
public:
    // The sandbox is chosen before GTK starts and before any web process exists; until Query reads
    // the real window, the state holds the requested size and topmost flag.
    explicit GtkNativeWindow(StartSettings settings) : NativeWindow(std::move(settings), [this] { Wake(); })
    {
        ChooseWebProcessSandbox();
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
        state_.Width = Settings().Width;
        state_.Height = Settings().Height;
        state_.Topmost = Settings().Topmost;
        BuildWebView();
        BuildWindow();
    }

    // The pending idle source is removed first, so OnWake is not left to run on a destroyed
    // object; the window is destroyed here only if the destroy signal has not already cleared
    // window_.
    ~GtkNativeWindow() override
    {
        {
            std::lock_guard lock(wakeMutex_);
            if (wakeSource_) g_source_remove(wakeSource_);
            wakeSource_ = 0;
        }
        if (window_) gtk_widget_destroy(window_);
        if (context_) g_object_unref(context_);
    }

protected:
    void RunLoop() override
    {
        // Shown after "created", so that what its handlers set (a size for the scale, say) is
        // what the window first shows.
        RaiseCreated();
        // A created handler may already have closed the window, in which case OnDestroyed has
        // cleared window_ and there is nothing to show or load.
        if (!window_) return;
        gtk_widget_show_all(window_);
        auto uri = Settings().StartUrl;
        // Without a start URL, the start file becomes a file URI; if that conversion fails, an
        // empty URI is loaded.
        if (uri.empty()) {
            gchar* fileUri = g_filename_to_uri(Settings().StartFile.c_str(), nullptr, nullptr);
            uri = fileUri ? fileUri : "";
            g_free(fileUri);
        }
        webkit_web_view_load_uri(view_, uri.c_str());
        // Runs until OnDestroyed quits the loop when the window is destroyed.
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }

    void PostToPage(const std::string& message) override
    {
        // Invalid UTF-8 is replaced because a GVariant string must be valid UTF-8; the text
        // reaches the script as the argument named message rather than inside the source, so
        // quotes in it need no escaping.
        gchar* text = g_utf8_make_valid(message.c_str(), static_cast<gssize>(message.size()));
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "message", "s", text);
        g_free(text);
        webkit_web_view_call_async_javascript_function(view_, "window.__photinoDeliver(message);", -1,
                                                       g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

    // Sizes and positions cross the module's interface in device pixels, as the screen DPI
    // (96 x the scale factor) implies; GTK takes and gives them in logical pixels, which it scales
    // by the factor itself.
    State Query() override
    {
        // Once the window is gone, the last state stored here is returned.
        if (!window_) return state_;
        const int scale = Scale();
        int32_t width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        LogicalPosition(x, y);
        // E.g. at scale 2, an 800 by 600 logical window reports 1600 by 1200, and Dpi becomes 192.
        state_.Width = width * scale;
        state_.Height = height * scale;
        state_.X = x * scale;
        state_.Y = y * scale;
        state_.Dpi = 96 * scale;
        return state_;
    }

    void ApplySize(int32_t width, int32_t height) override
    {
        const int scale = Scale();
        // E.g. at scale 2, a width of 1001 device pixels becomes 501 logical ones.
        width = Logical(width, scale);
        height = Logical(height, scale);
        // A window that is not resizable also gets the same size request, as BuildWindow gives it
        // for the start size.
        if (!Settings().Resizable) gtk_widget_set_size_request(window_, width, height);
        gtk_window_resize(GTK_WINDOW(window_), width, height);
        // A centred window that nobody has placed yet stays centred at its new size (until it is
        // shown, GTK centres it at the size it then has).
        if (Settings().Center && !placed_ && gtk_widget_get_visible(window_))
            MoveLogical(CentredPosition(width, height));
    }

    void ApplyPosition(int32_t x, int32_t y) override
    {
        const int scale = Scale();
        // Any explicit move stops ApplySize from keeping a centred window centred.
        placed_ = true;
        MoveLogical({Logical(x, scale), Logical(y, scale)});
    }

    void ApplyTopmost(bool value) override
    {
        state_.Topmost = value;
        gtk_window_set_keep_above(GTK_WINDOW(window_), value);
    }

    void Notify(const std::string& title, const std::string& text) override
    {
        // The application title from the settings names the sender; the given title heads the
        // notification itself.
        ShowDesktopNotification(Settings().Title, title, text);
    }

    void MessageBox(const std::string& title, const std::string& text, int32_t buttons, int32_t icon) override
    {
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_),
                                                   GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   MessageTypeOf(icon), ButtonsOf(buttons), "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // The window may close while the box is open; the reference keeps the dialog valid till here.
        g_object_ref(dialog);
        // Blocks in a nested main loop until the user answers, so idle sources, and with them
        // queued tasks, still run meanwhile.
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }

    // Destroying the widget emits destroy, whose handler stops the task queue and quits the main
    // loop.
    void Destroy() override { gtk_widget_destroy(window_); }

private:
    struct Point {
        int32_t X = 0;
        int32_t Y = 0;
        bool operator==(const Point&) const = default;
    };

    // Falls back to 1 once the window is gone, so conversions still divide by a valid scale.
    int Scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

    // Divides rounding halves away from zero, widened to 64 bits so that adding half the scale
    // cannot overflow; e.g. at scale 2, 3 gives 2 and -3 gives -2.
    static int32_t Logical(int32_t devicePixels, int scale)
    {
        const int64_t value = devicePixels;
        return static_cast<int32_t>(value >= 0 ? (value + scale / 2) / scale : -((-value + scale / 2) / scale));
    }

    // GTK sends a move to the X server only at its next layout, so until the window reports the
    // place asked for, that place is the answer.
    void LogicalPosition(int32_t& x, int32_t& y)
    {
        // OnConfigure clears requested_ once GTK reports that same position.
        if (requested_) {
            x = requested_->X;
            y = requested_->Y;
            return;
        }
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }

    void MoveLogical(Point at)
    {
        // Kept so that Query answers with this position until a configure event confirms it.
        requested_ = at;
        gtk_window_move(GTK_WINDOW(window_), at.X, at.Y);
    }

    // Where a shown window of this logical size stands centred on its monitor.
    Point CentredPosition(int32_t width, int32_t height)
    {
        // Without a monitor, area stays at the origin with the window's own size, which gives 0,0;
        // e.g. an 800-wide window on a monitor 1920 wide starting at x 0 gets x 560.
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
        GdkRectangle area{0, 0, width, height};
        if (monitor) gdk_monitor_get_geometry(monitor, &area);
        return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2};
    }

    void Wake()
    {
        std::lock_guard lock(wakeMutex_);
        // At most one idle source is pending; posts made before it runs share it, since it drains
        // the whole queue.
        if (!wakeSource_) wakeSource_ = g_idle_add(&GtkNativeWindow::OnWake, this);
    }

    static gboolean OnWake(gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        {
            // Cleared before draining, so a task queued after the last RunOne finds no pending
            // source and adds a new one rather than waiting unseen.
            std::lock_guard lock(window.wakeMutex_);
            window.wakeSource_ = 0;
        }
        while (window.Thread().RunOne()) {
        }
        // The source fires once; Wake adds a new one for later tasks.
        return G_SOURCE_REMOVE;
    }

    void BuildWebView()
    {
        context_ = webkit_web_context_new();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        // Each scheme is answered by OnSchemeRequest and marked secure and CORS-enabled, so pages
        // may fetch from it.
        for (const auto& scheme : Settings().Schemes) {
            webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkNativeWindow::OnSchemeRequest, this,
                                                   nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        }
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // The detailed signal name limits the handler to messages posted on this channel.
        g_signal_connect(content, (std::string("script-message-received::") + MessageChannel).c_str(),
                         G_CALLBACK(&GtkNativeWindow::OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(content, MessageChannel);
        // Injected into the top frame at document start, so window.external exists before any page
        // script runs.
        WebKitUserScript* bridge =
            webkit_user_script_new(BridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, bridge);
        webkit_user_script_unref(bridge);
        // The view holds the content manager from here on, so this function's own reference is
        // dropped.
        view_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
        g_object_unref(content);
    }

    void BuildWindow()
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, Settings().Title.c_str());
        gtk_window_set_decorated(window, !Settings().Chromeless);
        gtk_window_set_resizable(window, Settings().Resizable);
        // An icon that cannot be loaded is reported on standard error, and the window opens
        // without it.
        if (!Settings().IconFile.empty()) {
            GError* error = nullptr;
            if (!gtk_window_set_icon_from_file(window, Settings().IconFile.c_str(), &error)) {
                std::fprintf(stderr, "Photino.Native: icon %s not used: %s\n", Settings().IconFile.c_str(),
                             error->message);
                g_clear_error(&error);
            }
        }
        const int scale = Scale();
        // The start size in device pixels is converted with the scale the new window reports; with
        // UseOsDefaultSize, GTK picks the size.
        if (!Settings().UseOsDefaultSize) {
            const int32_t width = Logical(Settings().Width, scale);
            const int32_t height = Logical(Settings().Height, scale);
            gtk_window_set_default_size(window, width, height);
            if (!Settings().Resizable) gtk_widget_set_size_request(window_, width, height);
        }
        // Center takes precedence over Left and Top; with neither set, GTK places the window.
        if (Settings().Center)
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        else if (!Settings().UseOsDefaultLocation)
            gtk_window_move(window, Logical(Settings().Left, scale), Logical(Settings().Top, scale));
        gtk_window_set_keep_above(window, Settings().Topmost);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::OnDeleteEvent), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::OnDestroyed), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkNativeWindow::OnConfigure), this);
    }

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        // A closing handler that returns true cancels the close; otherwise the final size and
        // position are remembered and GTK goes on to destroy the window.
        if (window.RaiseClosing()) return TRUE;
        window.Remember(window.Query());
        return FALSE;
    }

    static void OnDestroyed(GtkWidget*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        // The pointers are cleared because the widgets are gone; stopping the queue drops pending
        // tasks and releases waiting callers before the loop ends.
        window.window_ = nullptr;
        window.view_ = nullptr;
        window.Thread().Stop();
        if (window.loop_) g_main_loop_quit(window.loop_);
    }

    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        Point at;
        gtk_window_get_position(GTK_WINDOW(window.window_), &at.X, &at.Y);
        // The requested position has arrived, so later queries read GTK's own position again.
        if (window.requested_ == at) window.requested_.reset();
        // Configure events come for resizes too; moved is raised for the first event and then only
        // when the position changes, in device pixels.
        if (!window.moved_ || at != window.last_) {
            window.moved_ = true;
            window.last_ = at;
            const int scale = window.Scale();
            window.RaiseMoved(at.X * scale, at.Y * scale);
        }
        return FALSE;
    }

    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
    {
        // The page posts String(message), so the value converts to text; a null result becomes an
        // empty message.
        gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        static_cast<GtkNativeWindow*>(self)->RaiseWebMessage(text ? text : "");
        g_free(text);
    }

    static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self)
    {
        // The host is asked with the full URI; when it has no answer, the request fails as not
        // found.
        auto answer = static_cast<GtkNativeWindow*>(self)->RequestScheme(webkit_uri_scheme_request_get_uri(request));
        if (!answer) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no answer for %s",
                                        webkit_uri_scheme_request_get_uri(request));
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // The response streams from a copy of the body, so the answer may be released after this
        // function.
        GBytes* body = g_bytes_new(answer->Body.data(), answer->Body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->Body.size()));
        webkit_uri_scheme_response_set_content_type(response, answer->ContentType.c_str());
        // The page is a local file, whose origin differs from the scheme's: without the second header
        // WebKit hands the answer to script tags only, and refuses it to fetch() and XMLHttpRequest.
        // The content type is given as a header too, so that a script can read it.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer->ContentType.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        // Only this function's references are dropped; WebKit keeps what it still needs.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    GMainLoop* loop_ = nullptr;
    State state_;
    // Makes the first configure event always raise moved; last_ holds the position last reported.
    bool moved_ = false;
    Point last_;
    // A position asked for but not yet confirmed by a configure event.
    std::optional<Point> requested_;
    // Set once the window is moved on request; until then a centred window is kept centred.
    bool placed_ = false;
    std::mutex wakeMutex_;
    // Id of the pending idle source, 0 when none; guarded by wakeMutex_ because posting threads
    // and the main thread both touch it.
    guint wakeSource_ = 0;
};

} // namespace

// Throws from the constructor when no display can be opened.
std::unique_ptr<NativeWindow> CreateNativeWindow(StartSettings settings)
{
    return std::make_unique<GtkNativeWindow>(std::move(settings));
}

} // namespace photino
