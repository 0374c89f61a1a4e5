#include "Platform/BackgroundFlows.hpp"

#include <thread>

namespace nm {

BackgroundFlows::BackgroundFlows(UnhandledHandler onUnhandled) : onUnhandled_(std::move(onUnhandled)) {}

void BackgroundFlows::Start(std::function<void()> flow)
{
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    // Detached: flows still running when the window has closed end with the process.
    std::thread([this, flow = std::move(flow)] {
        try {
            flow();
        } catch (...) {
            onUnhandled_(std::current_exception());
        }
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }).detach();
}

bool BackgroundFlows::WaitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

} // namespace nm
