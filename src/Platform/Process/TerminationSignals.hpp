#pragma once

#include <functional>
#include <thread>

namespace nm {

// Turns the first SIGINT or SIGTERM into a call of `onFirst` on a thread of its own, so the
// program can end in order; a second one of either ends the process at once, by that signal. A
// signal that was ignored when the object was made stays ignored; when the object is destroyed both
// signals get their former actions back. One object at a time.
class TerminationSignals {
public:
    // Raises std::logic_error while another object lives, std::system_error when the signals
    // cannot be taken.
    explicit TerminationSignals(std::function<void()> onFirst);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Watch(int readEnd);
    void Release();

    std::function<void()> onFirst_;
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
};

} // namespace nm
