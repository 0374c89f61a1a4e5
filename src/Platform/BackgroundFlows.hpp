#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace nm {

// Runs each flow on a thread of its own. An exception that escapes a flow goes to the handler
// given at construction, on that flow's thread.
class BackgroundFlows {
public:
    using UnhandledHandler = std::function<void(std::exception_ptr)>;

    explicit BackgroundFlows(UnhandledHandler onUnhandled);
    BackgroundFlows(const BackgroundFlows&) = delete;
    BackgroundFlows& operator=(const BackgroundFlows&) = delete;

    void Start(std::function<void()> flow);
    // True when no flow runs any more within the limit.
    bool WaitIdle(std::chrono::milliseconds limit);

private:
    UnhandledHandler onUnhandled_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

} // namespace nm
