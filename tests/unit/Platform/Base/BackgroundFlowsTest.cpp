/*
 * Checks BackgroundFlows from the outside. WaitIdle must wait until a flow's thread has ended,
 * thread_local destructors included. An escaping exception must reach the handler on that same
 * thread. Destroying the object must not wait for a flow that is still running. Handlers that call
 * FAIL() mark the tests in which no exception is expected.
 */
#include "Platform/BackgroundFlows.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;

// Global because it is set from a thread_local destructor, which runs on the flow's thread after
// the lambda has returned and can reach no test locals.
std::atomic<bool> threadCleanedUp{false};

// Stands for per-thread state of a library, cleaned up as the thread ends.
struct SlowThreadState {
    ~SlowThreadState()
    {
        // The 200 ms pause means that a WaitIdle returning before the thread fully exits would see
        // false here.
        std::this_thread::sleep_for(200ms);
        threadCleanedUp = true;
    }
};

TEST(BackgroundFlows, IsIdleOnlyWhenTheFlowsThreadHasEndedItsCleanUpIncluded)
{
    BackgroundFlows flows([](std::exception_ptr) { FAIL(); });
    flows.Start([] {
        // The thread_local is constructed on first use inside the flow, so its destructor runs
        // only when that thread ends.
        thread_local SlowThreadState state;
        (void)state;
    });
    ASSERT_TRUE(flows.WaitIdle(10s));
    EXPECT_TRUE(threadCleanedUp);
}

TEST(BackgroundFlows, IsNotIdleWhileAFlowRunsAndIdleOnceItEnds)
{
    BackgroundFlows flows([](std::exception_ptr) { FAIL(); });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    flows.Start([] {});
    flows.Start([released] { released.wait(); });
    // The second flow blocks on the future, so 50 ms must pass without the object becoming idle;
    // the third flow, started while it is busy, must also be waited for.
    EXPECT_FALSE(flows.WaitIdle(50ms));
    flows.Start([] {});
    release.set_value();
    EXPECT_TRUE(flows.WaitIdle(10s));
}

TEST(BackgroundFlows, AnEscapingExceptionGoesToTheHandlerOnTheFlowsThread)
{
    std::promise<std::pair<std::string, std::thread::id>> caught;
    BackgroundFlows flows([&caught](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.set_value({e.what(), std::this_thread::get_id()});
        }
    });
    std::promise<std::thread::id> flowThread;
    flows.Start([&flowThread] {
        flowThread.set_value(std::this_thread::get_id());
        throw std::runtime_error("flow failed");
    });
    ASSERT_TRUE(flows.WaitIdle(10s));
    const auto [text, thread] = caught.get_future().get();
    EXPECT_EQ(text, "flow failed");
    EXPECT_EQ(thread, flowThread.get_future().get());
}

TEST(BackgroundFlows, AFlowStillRunningAtDestructionIsLeftToEndOnItsOwn)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
    {
        BackgroundFlows flows([](std::exception_ptr) { FAIL(); });
        flows.Start([released, &ended] {
            released.wait();
            ended = true;
        });
    }
    release.set_value();
    for (int i = 0; i < 1000 && !ended; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace nm
