#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace nm {

// Runs each flow on a thread of its own. An exception that escapes a flow goes to the handler
// given at construction, on that flow's thread.
class BackgroundFlows {
public:
    using UnhandledHandler = std::function<void(std::exception_ptr)>;

    explicit BackgroundFlows(UnhandledHandler onUnhandled);
    BackgroundFlows(const BackgroundFlows&) = delete;
    BackgroundFlows& operator=(const BackgroundFlows&) = delete;
    // Flows still running are left to end on their own.
    ~BackgroundFlows();

    void Start(std::function<void()> flow);
    // True when every flow has ended within the limit, its thread included (the thread's own
    // clean-up, such as a library's per-thread state, is done then).
    bool WaitIdle(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nm
