/*
 * Keeps a queue of tasks that any thread may post, run one at a time by the thread that called
 * Attach, either in its own loop (RunUntilStopped) or from a host event loop that the wake
 * callback prompts to drain with RunOne. Each task sits in a shared Pending record whose Started
 * and Done flags, guarded by mutex_ and signalled on changed_, let Call block until its task has
 * finished. Stop empties the queue and releases every waiter whose task had not begun.
 */
#include "WindowThread.hpp"

namespace photino {

// Shared between the queue and a waiting Call, so the record lives as long as whichever side needs
// it last; both flags are touched only under mutex_.
struct WindowThread::Pending {
    Task Work;
    bool Started = false;
    bool Done = false;
};

WindowThread::WindowThread(std::function<void()> wake) : wake_(std::move(wake)) {}

void WindowThread::Attach()
{
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

bool WindowThread::OnWindowThread() const
{
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

bool WindowThread::Post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        queue_.push_back(std::make_shared<Pending>(Pending{std::move(task)}));
    }
    changed_.notify_all();
    if (wake_) wake_();
    return true;
}

bool WindowThread::Call(const Task& task)
{
    // On the window thread the task runs at once, since queuing it and waiting would block the
    // only thread that could run it.
    if (OnWindowThread()) {
        if (Stopped()) return false;
        task();
        return true;
    }
    auto pending = std::make_shared<Pending>(Pending{task});
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        queue_.push_back(pending);
    }
    changed_.notify_all();
    if (wake_) wake_();
    std::unique_lock lock(mutex_);
    // A task that has started is waited for even when the thread stops meanwhile: it may use the
    // caller's data.
    changed_.wait(lock, [&] { return pending->Done || (stopped_ && !pending->Started); });
    return pending->Done;
}

bool WindowThread::RunOne()
{
    std::shared_ptr<Pending> next;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        next = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so a later Stop cannot release the caller of a task
        // that is about to run.
        next->Started = true;
    }
    // Done is set in a destructor, so a waiting Call is released even when the task throws.
    struct Finish {
        WindowThread& Owner;
        Pending& Task;
        ~Finish()
        {
            {
                std::lock_guard lock(Owner.mutex_);
                Task.Done = true;
            }
            Owner.changed_.notify_all();
        }
    } finish{*this, *next};
    next->Work();
    return true;
}

void WindowThread::RunUntilStopped()
{
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
            if (stopped_) return;
        }
        RunOne();
    }
}

void WindowThread::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    changed_.notify_all();
}

bool WindowThread::Stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace photino
