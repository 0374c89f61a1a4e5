/*
 * Exercises TerminationSignals, a scoped watcher that runs a callback when SIGINT or SIGTERM
 * arrives. Each single-signal test runs for both signals. The callback must run on a thread other
 * than the one that sent the signal. The former action must return once the watcher is destroyed,
 * and a signal that was ignored before must stay ignored and never reach the callback. The pair
 * tests check that a second signal, arriving while a callback never returns, kills the process by
 * that second signal. The last test checks that a second watcher is refused while one exists.
 */
#include "Platform/Process/TerminationSignals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace nm {
namespace {

using namespace std::chrono_literals;

// Gives the parameter's part of a test name; any signal other than SIGINT is named Sigterm, which
// fits because only those two are instantiated.
std::string Name(int signo)
{
    return signo == SIGINT ? "Sigint" : "Sigterm";
}

// The watcher runs a thread: the process of a death test is started anew, not forked.
void RunDeathTestsInANewProcess()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

class OneSignal : public testing::TestWithParam<int> {
protected:
    // Set in each SetUp, so the flag holds before every EXPECT_EXIT in this suite.
    void SetUp() override { RunDeathTestsInANewProcess(); }
};

TEST_P(OneSignal, CallsBackOnAnotherThreadAndTheProcessGoesOn)
{
    // The callback reports the id of the thread it ran on, so the test can compare it with its
    // own.
    std::promise<std::thread::id> called;
    auto calledOn = called.get_future();
    {
        TerminationSignals signals([&] { called.set_value(std::this_thread::get_id()); });
        ASSERT_EQ(kill(getpid(), GetParam()), 0);
        // Bounded wait: a callback that never runs fails here after 10 s instead of hanging the
        // suite.
        ASSERT_EQ(calledOn.wait_for(10s), std::future_status::ready);
        EXPECT_NE(calledOn.get(), std::this_thread::get_id());
    }
}

TEST_P(OneSignal, HasItsFormerActionAgainOnceTheWatcherEnded)
{
    const int signo = GetParam();
    // The child builds and destroys the watcher before sending the signal. Exit code 4 would mean
    // the callback still ran, and 3 that the signal was swallowed, so only death by the signal
    // passes.
    EXPECT_EXIT(
        {
            {
                TerminationSignals signals([] { _exit(4); });
            }
            kill(getpid(), signo);
            std::this_thread::sleep_for(10s);
            _exit(3);
        },
        testing::KilledBySignal(signo), "");
}

TEST_P(OneSignal, StaysIgnoredWhenItWasIgnored)
{
    const int signo = GetParam();
    // The test ignores the signal itself and keeps the prior action in before, which is restored
    // at the end so later tests see the usual disposition.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(signo, &ignore, &before), 0);
    std::atomic<bool> called{false};
    {
        TerminationSignals signals([&] { called = true; });
        // Delivered to this thread before raise returns; the watcher would see it before it ends.
        std::raise(signo);
    }
    EXPECT_FALSE(called);
    struct sigaction after {};
    // Restores the prior action and, through after, reads back the action that the watcher's
    // destruction left in place.
    sigaction(signo, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Signals, OneSignal, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return Name(info.param); });

struct SignalPair {
    int First;
    int Second;
};

class TwoSignals : public testing::TestWithParam<SignalPair> {
protected:
    void SetUp() override { RunDeathTestsInANewProcess(); }
};

TEST_P(TwoSignals, TheSecondEndsTheProcessAtOnceBySignal)
{
    const SignalPair pair = GetParam();
    // The first signal starts a callback that sleeps 60 s, so the watcher stays busy. The second
    // signal must then end the process by itself within 10 s, or the child exits with 3; exit 2
    // means the first callback never started.
    EXPECT_EXIT(
        {
            std::promise<void> called;
            TerminationSignals signals([&] {
                called.set_value();
                // A close that never ends.
                std::this_thread::sleep_for(60s);
            });
            kill(getpid(), pair.First);
            if (called.get_future().wait_for(10s) != std::future_status::ready) _exit(2);
            kill(getpid(), pair.Second);
            std::this_thread::sleep_for(10s);
            _exit(3);
        },
        testing::KilledBySignal(pair.Second), "");
}

// All four orders, the same signal twice included, so the second signal is taken whatever the
// first one was.
INSTANTIATE_TEST_SUITE_P(Signals, TwoSignals,
                         testing::Values(SignalPair{SIGINT, SIGINT}, SignalPair{SIGTERM, SIGTERM},
                                         SignalPair{SIGTERM, SIGINT}, SignalPair{SIGINT, SIGTERM}),
                         [](const auto& info) { return Name(info.param.First) + "Then" + Name(info.param.Second); });

TEST(TerminationSignalsOnce, ASecondWatcherIsRefused)
{
    TerminationSignals first([] {});
    // The first watcher is still alive here, so constructing the second must throw.
    EXPECT_THROW(TerminationSignals second([] {}), std::logic_error);
}

} // namespace
} // namespace nm
