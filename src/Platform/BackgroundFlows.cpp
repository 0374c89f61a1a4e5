/*
 * Runs each submitted callable on its own std::thread and keeps the threads in a list inside a
 * State object that the owner and every flow thread share through a shared_ptr. A flow marks
 * itself Done under the mutex when it finishes. Start, WaitIdle and the destructor join and remove
 * finished threads under that same mutex, so a thread is joined only after its flow has ended.
 * Threads still running at destruction are detached, and their copy of the shared_ptr keeps the
 * list, mutex and handler alive until they finish.
 */
#include "Platform/BackgroundFlows.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace nm {

// Shared with the flows' threads, which may outlive the object.
struct BackgroundFlows::State {
    // One list entry per started flow. A std::list is used because its elements never move, so the
    // reference each thread captures to its own entry stays valid while other entries are added or
    // erased.
    struct Flow {
        std::thread Thread;
        bool Done = false;
    };

    explicit State(UnhandledHandler onUnhandled) : OnUnhandled(std::move(onUnhandled)) {}

    // Joins the threads of ended flows; the mutex is held.
    void JoinEnded()
    {
        for (auto flow = Flows.begin(); flow != Flows.end();) {
            if (!flow->Done) {
                ++flow;
                continue;
            }
            // Done is set before the thread has fully exited, so join waits for it to finish
            // releasing its captures and state, which takes only a moment.
            flow->Thread.join();
            flow = Flows.erase(flow);
        }
    }

    const UnhandledHandler OnUnhandled;
    std::mutex Mutex;
    std::condition_variable Idle;
    std::list<Flow> Flows;
};

BackgroundFlows::BackgroundFlows(UnhandledHandler onUnhandled)
    : state_(std::make_shared<State>(std::move(onUnhandled)))
{
}

BackgroundFlows::~BackgroundFlows()
{
    std::lock_guard lock(state_->Mutex);
    state_->JoinEnded();
    for (State::Flow& running : state_->Flows)
        running.Thread.detach();
}

void BackgroundFlows::Start(std::function<void()> flow)
{
    // The lock is held until started.Thread is assigned, so the new flow cannot set Done and be
    // joined or erased before its std::thread object exists.
    std::lock_guard lock(state_->Mutex);
    state_->JoinEnded();
    State::Flow& started = state_->Flows.emplace_back();
    started.Thread = std::thread([state = state_, &started, flow = std::move(flow)]() mutable {
        try {
            flow();
        } catch (...) {
            state->OnUnhandled(std::current_exception());
        }
        // Destroys the callable and its captures on this thread before Done is reported, so a true
        // WaitIdle means those objects are already gone.
        flow = nullptr;
        std::lock_guard lock(state->Mutex);
        started.Done = true;
        state->Idle.notify_all();
    });
}

bool BackgroundFlows::WaitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state_->Mutex);
    // The predicate runs under the lock, so it reads Done safely. With a limit of zero it checks
    // once and returns at once. With no flows it is true immediately.
    const bool idle = state_->Idle.wait_for(lock, limit, [this] {
        return std::ranges::all_of(state_->Flows, [](const State::Flow& flow) { return flow.Done; });
    });
    // Joins whatever has finished, even after a timeout, so each thread counted as ended has fully
    // exited.
    state_->JoinEnded();
    return idle;
}

} // namespace nm
