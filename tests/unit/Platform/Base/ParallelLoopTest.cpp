#include "Platform/ParallelLoop.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace nm {
namespace {

using namespace std::chrono_literals;

// Hands out 0, 1, 2, ... up to `count`, counting what was taken.
struct Counter {
    int count;
    std::atomic<int> taken{0};
    std::function<std::optional<int>()> Next()
    {
        return [this]() -> std::optional<int> {
            if (taken == count) return std::nullopt;
            return taken++;
        };
    }
};

TEST(ParallelForEach, EveryItemRunsOnceWithAtMostTheGivenNumberAtOnce)
{
    Counter items{40};
    std::mutex mutex;
    std::multiset<int> seen;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    ParallelForEach<int>(4, items.Next(), [&](int& item) {
        int now = ++running;
        for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(2ms);
        --running;
        std::lock_guard lock(mutex);
        seen.insert(item);
    });
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(seen.count(i), 1u) << i;
    EXPECT_LE(mostAtOnce, 4);
    EXPECT_GE(mostAtOnce, 2);
}

TEST(ParallelForEach, AFailedStepStopsTheTakingLetsRunningStepsEndAndIsRaised)
{
    Counter items{1000};
    std::atomic<int> finished{0};
    std::atomic<bool> failedYet{false};
    try {
        ParallelForEach<int>(4, items.Next(), [&](int& item) {
            if (item == 5) {
                failedYet = true;
                throw std::runtime_error("step 5 failed");
            }
            std::this_thread::sleep_for(5ms);
            ++finished;
        });
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "step 5 failed");
    }
    // Every item taken either failed or finished: nothing was interrupted.
    EXPECT_EQ(finished + 1, items.taken);
    EXPECT_LT(items.taken, 20);
}

TEST(ParallelForEach, AFailingSequenceIsRaisedAfterTheRunningSteps)
{
    std::atomic<int> taken{0};
    std::atomic<int> finished{0};
    auto next = [&]() -> std::optional<int> {
        if (taken == 3) throw std::runtime_error("listing failed");
        return taken++;
    };
    EXPECT_THROW(ParallelForEach<int>(3, next,
                                      [&](int&) {
                                          std::this_thread::sleep_for(20ms);
                                          ++finished;
                                      }),
                 std::runtime_error);
    EXPECT_EQ(finished, 3);
}

} // namespace
} // namespace nm
