/*
 * Exercises ParallelDrain, which repeatedly calls a take function for jobs and runs them on at
 * most the given number of threads. The tests check four things: every job runs exactly once
 * within that limit; jobs that make more work ready keep the loop going; an exception from a job
 * stops further taking; and an exception from a job or from take is raised only after the running
 * jobs have ended.
 */
#include "Platform/ParallelLoop.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace nm {
namespace {

using namespace std::chrono_literals;

// Hands out jobs that run `step` for 0, 1, 2, ... up to `count`, counting what was taken.
struct Counter {
    int count;
    std::function<void(int)> step;
    std::atomic<int> taken{0};
    std::function<std::optional<ParallelJob>()> Take()
    {
        return [this]() -> std::optional<ParallelJob> {
            if (taken == count) return std::nullopt;
            // The item is captured by value when the job is taken, so the job works on the number
            // it was handed, not on whatever taken holds later.
            return [this, item = taken++] { step(item); };
        };
    }
};

TEST(ParallelDrain, EveryJobRunsOnceWithAtMostTheGivenNumberAtOnce)
{
    std::mutex mutex;
    std::multiset<int> seen;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    Counter jobs{40, [&](int item) {
                     int now = ++running;
                     // Raises mostAtOnce to now unless another thread has already stored more. On
                     // failure, compare_exchange_weak reloads most, so the loop retries until it
                     // either wins or is outdone.
                     for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
                     }
                     std::this_thread::sleep_for(2ms);
                     --running;
                     std::lock_guard lock(mutex);
                     seen.insert(item);
                 }};
    ParallelDrain(4, jobs.Take());
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(seen.count(i), 1u) << i;
    EXPECT_LE(mostAtOnce, 4);
    // At least two at once shows that jobs really overlapped.
    EXPECT_GE(mostAtOnce, 2);
}

// Job n makes jobs 2n+1 and 2n+2 ready when it ends, after a pause: at first only one job is ready,
// and the others must wait for it rather than end the loop.
TEST(ParallelDrain, JobsThatMakeFurtherJobsReadyAreWaitedFor)
{
    std::mutex mutex;
    std::deque<int> ready{0};
    std::set<int> done;
    ParallelDrain(4, [&]() -> std::optional<ParallelJob> {
        std::lock_guard lock(mutex);
        if (ready.empty()) return std::nullopt;
        int n = ready.front();
        ready.pop_front();
        return [&, n] {
            std::this_thread::sleep_for(3ms);
            std::lock_guard lock(mutex);
            done.insert(n);
            // Keeping children below 63 gives a full binary tree of 63 jobs, numbered 0 to 62.
            for (int child : {2 * n + 1, 2 * n + 2})
                if (child < 63) ready.push_back(child);
        };
    });
    EXPECT_EQ(done.size(), 63u);
}

TEST(ParallelDrain, AFailedJobStopsTheTakingLetsRunningJobsEndAndIsRaised)
{
    std::atomic<int> finished{0};
    Counter jobs{1000, [&](int item) {
                     if (item == 5) throw std::runtime_error("job 5 failed");
                     std::this_thread::sleep_for(5ms);
                     ++finished;
                 }};
    try {
        ParallelDrain(4, jobs.Take());
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 5 failed");
    }
    // Every job taken either failed or finished: nothing was interrupted.
    EXPECT_EQ(finished + 1, jobs.taken);
    // Far fewer than the 1000 jobs were taken, so taking stopped soon after job 5 failed.
    EXPECT_LT(jobs.taken, 20);
}

TEST(ParallelDrain, AFailingTakeIsRaisedAfterTheRunningJobs)
{
    std::atomic<int> finished{0};
    Counter jobs{3, [&](int) {
                     std::this_thread::sleep_for(20ms);
                     ++finished;
                 }};
    auto take = jobs.Take();
    EXPECT_THROW(ParallelDrain(3,
                               [&] {
                                   // Throws on the fourth call, once all three jobs have been
                                   // handed out; the exception must surface only after those three
                                   // sleeping jobs have finished.
                                   if (jobs.taken == jobs.count) throw std::runtime_error("listing failed");
                                   return take();
                               }),
                 std::runtime_error);
    EXPECT_EQ(finished, 3);
}

} // namespace
} // namespace nm
