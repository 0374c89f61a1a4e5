// The real window: a GTK 3 window around a WebKitGTK web view.
#include "NativeWindow.hpp"
#include "Notification.hpp"
#include "Sandbox.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <stdexcept>

namespace photino {

namespace {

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

class GtkNativeWindow : public NativeWindow {
public:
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
        gtk_widget_show_all(window_);
        RaiseCreated();
        if (!window_) return;
        auto uri = Settings().StartUrl;
        if (uri.empty()) {
            gchar* fileUri = g_filename_to_uri(Settings().StartFile.c_str(), nullptr, nullptr);
            uri = fileUri ? fileUri : "";
            g_free(fileUri);
        }
        webkit_web_view_load_uri(view_, uri.c_str());
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }

    void PostToPage(const std::string& message) override
    {
        gchar* text = g_utf8_make_valid(message.c_str(), static_cast<gssize>(message.size()));
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "message", "s", text);
        g_free(text);
        webkit_web_view_call_async_javascript_function(view_, "window.__photinoDeliver(message);", -1,
                                                       g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

    State Query() override
    {
        if (!window_) return state_;
        gtk_window_get_size(GTK_WINDOW(window_), &state_.Width, &state_.Height);
        gtk_window_get_position(GTK_WINDOW(window_), &state_.X, &state_.Y);
        GdkWindow* gdkWindow = gtk_widget_get_window(window_);
        GdkMonitor* monitor =
            gdkWindow ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdkWindow), gdkWindow) : nullptr;
        state_.Dpi = 96 * (monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
        return state_;
    }

    void ApplySize(int32_t width, int32_t height) override
    {
        if (!Settings().Resizable) gtk_widget_set_size_request(window_, width, height);
        gtk_window_resize(GTK_WINDOW(window_), width, height);
    }

    void ApplyPosition(int32_t x, int32_t y) override { gtk_window_move(GTK_WINDOW(window_), x, y); }

    void ApplyTopmost(bool value) override
    {
        state_.Topmost = value;
        gtk_window_set_keep_above(GTK_WINDOW(window_), value);
    }

    void Notify(const std::string& title, const std::string& text) override
    {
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
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }

    void Destroy() override { gtk_widget_destroy(window_); }

private:
    void Wake()
    {
        std::lock_guard lock(wakeMutex_);
        if (!wakeSource_) wakeSource_ = g_idle_add(&GtkNativeWindow::OnWake, this);
    }

    static gboolean OnWake(gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        {
            std::lock_guard lock(window.wakeMutex_);
            window.wakeSource_ = 0;
        }
        while (window.Thread().RunOne()) {
        }
        return G_SOURCE_REMOVE;
    }

    void BuildWebView()
    {
        context_ = webkit_web_context_new();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        for (const auto& scheme : Settings().Schemes) {
            webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkNativeWindow::OnSchemeRequest, this,
                                                   nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        }
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        g_signal_connect(content, (std::string("script-message-received::") + MessageChannel).c_str(),
                         G_CALLBACK(&GtkNativeWindow::OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(content, MessageChannel);
        WebKitUserScript* bridge =
            webkit_user_script_new(BridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, bridge);
        webkit_user_script_unref(bridge);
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
        if (!Settings().IconFile.empty()) {
            GError* error = nullptr;
            if (!gtk_window_set_icon_from_file(window, Settings().IconFile.c_str(), &error)) {
                std::fprintf(stderr, "Photino.Native: icon %s not used: %s\n", Settings().IconFile.c_str(),
                             error->message);
                g_clear_error(&error);
            }
        }
        if (!Settings().UseOsDefaultSize) {
            gtk_window_set_default_size(window, Settings().Width, Settings().Height);
            if (!Settings().Resizable) gtk_widget_set_size_request(window_, Settings().Width, Settings().Height);
        }
        if (Settings().Center)
            gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        else if (!Settings().UseOsDefaultLocation)
            gtk_window_move(window, Settings().Left, Settings().Top);
        gtk_window_set_keep_above(window, Settings().Topmost);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::OnDeleteEvent), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkNativeWindow::OnDestroyed), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkNativeWindow::OnConfigure), this);
    }

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        if (window.RaiseClosing()) return TRUE;
        window.Remember(window.Query());
        return FALSE;
    }

    static void OnDestroyed(GtkWidget*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        window.window_ = nullptr;
        window.view_ = nullptr;
        window.Thread().Stop();
        if (window.loop_) g_main_loop_quit(window.loop_);
    }

    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self)
    {
        auto& window = *static_cast<GtkNativeWindow*>(self);
        int32_t x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window.window_), &x, &y);
        if (!window.moved_ || x != window.lastX_ || y != window.lastY_) {
            window.moved_ = true;
            window.lastX_ = x;
            window.lastY_ = y;
            window.RaiseMoved(x, y);
        }
        return FALSE;
    }

    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
    {
        gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        static_cast<GtkNativeWindow*>(self)->RaiseWebMessage(text ? text : "");
        g_free(text);
    }

    static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self)
    {
        auto answer = static_cast<GtkNativeWindow*>(self)->RequestScheme(webkit_uri_scheme_request_get_uri(request));
        if (!answer) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no answer for %s",
                                        webkit_uri_scheme_request_get_uri(request));
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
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
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    GMainLoop* loop_ = nullptr;
    State state_;
    bool moved_ = false;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    std::mutex wakeMutex_;
    guint wakeSource_ = 0;
};

} // namespace

std::unique_ptr<NativeWindow> CreateNativeWindow(StartSettings settings)
{
    return std::make_unique<GtkNativeWindow>(std::move(settings));
}

} // namespace photino
