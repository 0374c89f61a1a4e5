#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nm {

// A piece of work that ParallelDrain runs outside its lock.
using ParallelJob = std::function<void()>;

// Runs the jobs that `take` hands out on at most `workers` threads at once (the calling thread is
// one of them). `take` is called by one thread at a time and must not block: it gives the next job
// that is ready, or nothing when none is. A job may make further jobs ready; a thread that finds
// none waits until a running job ends and asks again. The loop ends when `take` gives nothing while
// no job runs. The first failure, of a job or of `take`, stops the taking; the jobs under way run to
// their end and then that failure is raised.
inline void ParallelDrain(std::size_t workers, const std::function<std::optional<ParallelJob>()>& take)
{
    std::mutex mutex;
    std::condition_variable jobEnded;
    std::size_t running = 0;
    bool stopped = false;
    std::exception_ptr failure;
    auto stop = [&](std::exception_ptr error) {
        if (!failure) failure = error;
        stopped = true;
        jobEnded.notify_all();
    };
    auto work = [&] {
        std::unique_lock lock(mutex);
        while (!stopped) {
            std::optional<ParallelJob> job;
            try {
                job = take();
            } catch (...) {
                stop(std::current_exception());
                break;
            }
            if (!job) {
                if (running == 0) {
                    stopped = true;
                    jobEnded.notify_all();
                } else {
                    jobEnded.wait(lock);
                }
                continue;
            }
            ++running;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*job)();
            } catch (...) {
                error = std::current_exception();
            }
            job.reset();
            lock.lock();
            --running;
            if (error)
                stop(error);
            else
                jobEnded.notify_all();
        }
    };
    {
        std::vector<std::jthread> group;
        for (std::size_t i = 1; i < workers; ++i)
            group.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace nm
