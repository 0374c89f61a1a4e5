/*
 * Starts a program with posix_spawnp and tracks its end. StartProgram builds a null-terminated
 * argv with the program name first. It prepares spawn attributes and file actions in a SpawnSetup
 * that is destroyed right after the spawn, then hands the pid to a detached thread that reaps the
 * child with waitpid. That thread and the returned StartedProcess share one Exit record through a
 * shared_ptr, so the record lives as long as either of them. WaitForExit waits on the record's
 * condition variable until the reaper sets done.
 */
#include "Platform/Process/StartedProcess.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace nm {

struct StartedProcess::Exit {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

// The posix_spawn functions return an error number instead of setting errno, so a nonzero result
// is thrown as it stands.
void Check(int error, const std::string& program)
{
    if (error != 0) throw std::system_error(error, std::generic_category(), "Cannot start '" + program + "'");
}

// Spawn attributes and file actions for a child that shares nothing with us but the standard
// streams: all other descriptors closed, signal mask and dispositions reset, a session of its own.
class SpawnSetup {
public:
    explicit SpawnSetup(const std::string& program)
    {
        Check(posix_spawnattr_init(&attributes_), program);
        // The attributes are already initialized at this point, so they are destroyed before the
        // throw; no destructor runs for a constructor that throws.
        if (int error = posix_spawn_file_actions_init(&actions_); error != 0) {
            posix_spawnattr_destroy(&attributes_);
            Check(error, program);
        }
        try {
            sigset_t none;
            sigset_t all;
            sigemptyset(&none);
            sigfillset(&all);
            Check(posix_spawnattr_setsigmask(&attributes_, &none), program);
            Check(posix_spawnattr_setsigdefault(&attributes_, &all), program);
            // The empty mask and the all-signals default set given above take effect only with
            // these flags.
            Check(posix_spawnattr_setflags(&attributes_,
                                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
                  program);
            // In the child, closes every descriptor above standard error, whether or not it was
            // opened close-on-exec.
            Check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1), program);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~SpawnSetup() { Release(); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* Attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }

private:
    void Release()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

} // namespace

StartedProcess::StartedProcess(std::shared_ptr<Exit> exit) : exit_(std::move(exit)) {}

bool StartedProcess::WaitForExit(std::chrono::milliseconds limit)
{
    std::unique_lock lock(exit_->mutex);
    return exit_->ended.wait_for(lock, limit, [this] { return exit_->done; });
}

StartedProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // One slot for the program name, one per argument and one for the terminating null pointer.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    {
        SpawnSetup setup(program);
        Check(posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ), program);
    }

    // The child's end is collected by a thread of its own, so no zombie stays behind whether or not
    // anybody waits for it.
    auto exit = std::make_shared<StartedProcess::Exit>();
    std::thread([pid, exit] {
        int status = 0;
        // Retries only when a signal interrupts the wait; any other failure ends the loop and
        // still marks the process done.
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        std::lock_guard lock(exit->mutex);
        exit->done = true;
        exit->ended.notify_all();
    }).detach();
    return StartedProcess(std::move(exit));
}

} // namespace nm
