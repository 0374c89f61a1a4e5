#include "Service/LauncherService.hpp"
#include "Web/PhotinoExtensions.hpp"

namespace nm {

namespace {

// Clears the flag when the scope ends, however it ends.
class FlagReset {
public:
    explicit FlagReset(std::atomic<bool>& flag) : flag_(flag) {}
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    std::atomic<bool>& flag_;
};

} // namespace

void LauncherService::HandleLogin(PhotinoWindow& window)
{
    // Test and set in one step: of two LOGIN messages arriving together only one passes.
    if (updateInProgress.exchange(true)) return;
    {
        FlagReset reset(updateInProgress);
        // After the hand-over the window is closed and the new launcher takes over: nothing is left to do.
        if (selfUpdateService->UpdateLauncher(window, baseDirectory)) return;
    }
    PhotinoExtensions::SendMessageText(window, "Starte Login Flow");
}

void LauncherService::DisableSelfUpdate()
{
    selfUpdateService->DisableSelfUpdate();
}

} // namespace nm
