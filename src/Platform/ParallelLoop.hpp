#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nm {

// Runs `step` for every item that `next` gives (an empty optional ends the sequence), on at most
// `workers` threads at once. Items are taken one at a time: `next` is never called by two threads
// together. The first failure, of a step or of `next`, stops the taking; the steps under way run to
// their end and then that failure is raised.
template <typename Item>
void ParallelForEach(std::size_t workers, const std::function<std::optional<Item>()>& next,
                     const std::function<void(Item&)>& step)
{
    std::mutex mutex;
    bool stopped = false;
    std::exception_ptr failure;
    auto fail = [&](std::exception_ptr error) {
        std::lock_guard lock(mutex);
        if (!failure) failure = error;
        stopped = true;
    };
    auto work = [&] {
        for (;;) {
            std::optional<Item> item;
            {
                std::lock_guard lock(mutex);
                if (stopped) return;
                try {
                    item = next();
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                    stopped = true;
                    return;
                }
                if (!item) {
                    stopped = true;
                    return;
                }
            }
            try {
                step(*item);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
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
