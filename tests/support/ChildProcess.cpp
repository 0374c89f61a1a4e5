/*
 * Starts a program with posix_spawn, reading standard input from /dev/null and writing standard
 * output and error to temporary files created beforehand. The environment is the test's own, with
 * entries from Options.Environment replacing any of the same name. Wait polls waitpid every 10 ms
 * and caches the result in status_. Running, Kill and ReportedPort all go through Wait, so a
 * reaped child is not waited for again. The destructor kills a child that still runs and deletes
 * both capture files.
 */
#include "ChildProcess.hpp"

#include "TempDir.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nm::test {

namespace {
std::filesystem::path CaptureFile(const char* kind)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("nmchild-") + kind + "-XXXXXX")).string();
    // mkstemp replaces the XXXXXX in place, so pattern then holds the real file name. The
    // descriptor is closed because the child reopens the file by path.
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}
} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args, Options options)
    : out_(CaptureFile("out")), err_(CaptureFile("err"))
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The key is the text before the first '='; an entry without '=' is taken whole as its
        // key.
        auto key = entry.substr(0, entry.find('='));
        // Entries whose key Options overrides are dropped, so each key appears only once in envp.
        if (!options.Environment.count(key)) envText.push_back(entry);
    }
    for (const auto& [k, v] : options.Environment)
        envText.push_back(k + "=" + v);

    std::vector<std::string> argText{program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    // argv and envp point into argText and envText, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv, envp;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // No O_CREAT is needed, since CaptureFile already created both files; O_TRUNC empties them.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_TRUNC, 0);
    if (!options.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The termination signals act as by default in the child, also where the test runner was started
    // with them ignored (in the background of a shell without job control).
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.NewProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Process group 0 makes the child's group id equal its pid, so kill(-pid_) in Kill reaches
        // the programs it starts too.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
}

ChildProcess::~ChildProcess()
{
    Kill();
    std::error_code ec;
    std::filesystem::remove(out_, ec);
    std::filesystem::remove(err_, ec);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A child killed by SIGKILL (9) reports 128 + 9 = 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        // A zero limit still polls once, which is how Running checks without blocking.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool ChildProcess::Running()
{
    return !Wait(std::chrono::milliseconds(0));
}

void ChildProcess::Kill()
{
    // A pid of -1 means nothing was spawned; a set status_ means the child was already reaped.
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so status_ is set and no zombie remains.
    Wait(std::chrono::seconds(10));
}

std::string ChildProcess::StdOut() const
{
    return ReadFile(out_);
}
std::string ChildProcess::StdErr() const
{
    return ReadFile(err_);
}

std::optional<int> ChildProcess::ReportedPort(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = StdOut();
        // For output "41235\n" this returns 41235. Output is read before Running is checked, so a
        // line printed just before the child ended still counts.
        if (auto newline = out.find('\n'); newline != std::string::npos) return std::stoi(out.substr(0, newline));
        if (!Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

} // namespace nm::test
