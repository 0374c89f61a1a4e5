// The window module without a window: page messages come from the file named by PHOTINO_HEADLESS_IN,
// every event and window operation goes as a JSON line to the file named by PHOTINO_HEADLESS_OUT.
#include "EventLog.hpp"
#include "NativeWindow.hpp"
#include "PageInput.hpp"

#include <cstdlib>
#include <optional>

namespace photino {

namespace {

// Start position reported for every headless window.
constexpr int32_t StartX = 100;
constexpr int32_t StartY = 100;

// Read as a decimal, 96 when unset or empty; text with no leading digits gives 0.
int32_t DpiFromEnvironment()
{
    const char* value = std::getenv("PHOTINO_HEADLESS_DPI");
    return value && *value ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : 96;
}

class HeadlessWindow : public NativeWindow {
public:
    explicit HeadlessWindow(StartSettings settings)
        : NativeWindow(std::move(settings), {}), log_(std::getenv("PHOTINO_HEADLESS_OUT"))
    {
        state_.Dpi = DpiFromEnvironment();
        state_.Width = Settings().Width;
        state_.Height = Settings().Height;
        state_.X = StartX;
        state_.Y = StartY;
        state_.Topmost = Settings().Topmost;
    }

    // Joins the input reader before anything else is torn down, so its sink cannot post
    // afterwards.
    ~HeadlessWindow() override { input_.reset(); }

protected:
    void RunLoop() override
    {
        // The start state is remembered before any event, and the log records the creation and the
        // start position before created is raised.
        Remember(state_);
        log_.Write({{"op", "created"}});
        log_.Write({{"op", "position"}, {"x", state_.X}, {"y", state_.Y}});
        RaiseCreated();
        ProbeScheme();
        if (const char* in = std::getenv("PHOTINO_HEADLESS_IN"); in && *in)
            input_.emplace(in, [this](std::string line) {
                Thread().Post([this, line = std::move(line)] { RaiseWebMessage(line); });
            });
        // Returns once Destroy stops the queue.
        Thread().RunUntilStopped();
    }

    void PostToPage(const std::string& message) override { log_.Write({{"op", "post"}, {"text", message}}); }

    State Query() override { return state_; }

    void ApplySize(int32_t width, int32_t height) override
    {
        state_.Width = width;
        state_.Height = height;
        log_.Write({{"op", "size"}, {"width", width}, {"height", height}});
    }

    void ApplyPosition(int32_t x, int32_t y) override
    {
        // The position is logged on every call, but moved is raised only when it actually changes.
        bool moved = x != state_.X || y != state_.Y;
        state_.X = x;
        state_.Y = y;
        log_.Write({{"op", "position"}, {"x", x}, {"y", y}});
        if (moved) RaiseMoved(x, y);
    }

    void ApplyTopmost(bool value) override
    {
        state_.Topmost = value;
        log_.Write({{"op", "topmost"}, {"value", value}});
    }

    void Notify(const std::string& title, const std::string& text) override
    {
        log_.Write({{"op", "notification"}, {"title", title}, {"text", text}});
    }

    // Buttons and icon go unlogged, and nothing is asked, so the call returns at once.
    void MessageBox(const std::string& title, const std::string& text, int32_t, int32_t) override
    {
        log_.Write({{"op", "message"}, {"title", title}, {"text", text}});
    }

    void Destroy() override
    {
        log_.Write({{"op", "close"}});
        Thread().Stop();
    }

private:
    // The page asks the first registered scheme for a script once after loading.
    void ProbeScheme()
    {
        // Without a scheme, or without an answer, nothing is logged.
        if (Settings().Schemes.empty()) return;
        auto url = Settings().Schemes.front() + "://localhost/probe.js";
        auto answer = RequestScheme(url);
        if (!answer) return;
        log_.Write({{"op", "scheme"}, {"url", url}, {"contentType", answer->ContentType}, {"body", answer->Body}});
    }

    EventLog log_;
    State state_;
    std::optional<PageInput> input_;
};

} // namespace

std::unique_ptr<NativeWindow> CreateNativeWindow(StartSettings settings)
{
    return std::make_unique<HeadlessWindow>(std::move(settings));
}

} // namespace photino
