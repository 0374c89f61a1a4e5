#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace photino {

// The queue of work for the window thread. Any thread may post or call; the window thread runs the
// tasks. Once stopped, queued tasks are dropped and nothing waits any more.
class WindowThread {
public:
    using Task = std::function<void()>;

    // wake (optional) is called after a task was queued, from the queuing thread.
    explicit WindowThread(std::function<void()> wake = {});

    // The calling thread becomes the window thread.
    void Attach();
    bool OnWindowThread() const;

    // Queues the task; false once stopped.
    bool Post(Task task);
    // Runs the task on the window thread and waits for it (at once when called there); false, and
    // not run, once stopped.
    bool Call(const Task& task);

    // Window thread: runs the next queued task; false when there was none.
    bool RunOne();
    // Window thread: runs tasks until stopped.
    void RunUntilStopped();
    // Takes no more tasks, drops the queued ones and releases every waiter.
    void Stop();
    bool Stopped() const;

private:
    struct Pending;

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::thread::id owner_;
    bool stopped_ = false;
};

} // namespace photino
