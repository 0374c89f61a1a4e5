#include "Platform/Process/TerminationSignals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace nm {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM};
// The byte that tells the watcher to end; a signal is passed as its number.
constexpr char StopByte = 0;

// What the handler uses; lock-free atomics, so it touches them safely.
std::atomic<int> wakeFd{-1};
std::atomic<bool> taken{false};
std::atomic_flag fired;
// The actions the signals had before, and which of them were replaced.
struct sigaction previous[std::size(Signals)];
bool installed[std::size(Signals)];
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signo)
{
    const int saved = errno;
    if (fired.test_and_set()) {
        // Blocked while this handler runs, so delivered when it returns, with the default action.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
    } else {
        const char byte = static_cast<char>(signo);
        [[maybe_unused]] ssize_t written = write(wakeFd.load(), &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onFirst) : onFirst_(std::move(onFirst))
{
    if (taken.exchange(true)) throw std::logic_error("the termination signals are already watched");
    try {
        if (pipe2(pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        wakeFd = pipe_[1];
        fired.clear();
        watcher_ = std::thread([this, readEnd = pipe_[0]] { Watch(readEnd); });
        struct sigaction action {};
        action.sa_handler = &OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            if (sigaction(Signals[i], nullptr, &previous[i]) != 0)
                throw std::system_error(errno, std::generic_category(), "sigaction " + std::to_string(Signals[i]));
            // A signal that the starting process ignores stays ignored (a command started in the
            // background of a shell without job control, say).
            if (previous[i].sa_handler == SIG_IGN) continue;
            if (sigaction(Signals[i], &action, nullptr) != 0)
                throw std::system_error(errno, std::generic_category(), "sigaction " + std::to_string(Signals[i]));
            installed[i] = true;
        }
    } catch (...) {
        Release();
        throw;
    }
}

TerminationSignals::~TerminationSignals()
{
    Release();
}

void TerminationSignals::Release()
{
    // The former actions first, so no handler writes to the pipe once it is closed.
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        if (std::exchange(installed[i], false)) sigaction(Signals[i], &previous[i], nullptr);
    if (watcher_.joinable()) {
        [[maybe_unused]] ssize_t written = write(pipe_[1], &StopByte, 1);
        watcher_.join();
    }
    wakeFd = -1;
    for (int& fd : pipe_)
        if (fd != -1) close(std::exchange(fd, -1));
    taken = false;
}

void TerminationSignals::Watch(int readEnd)
{
    while (true) {
        char byte = StopByte;
        const ssize_t n = read(readEnd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == StopByte) return;
        onFirst_();
    }
}

} // namespace nm
