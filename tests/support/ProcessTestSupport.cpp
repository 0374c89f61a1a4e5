/*
 * Helps process tests with a search path that is restored on scope exit, a process killed on scope
 * exit, generated shell scripts, and polling with a ten-second limit in 20 ms steps. AwaitFile
 * returns as soon as a file exists, which is why scripts pair it with WriteAtOnce.
 */
#include "ProcessTestSupport.hpp"

#include "TempDir.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace nm::test {

namespace {

constexpr auto patience = std::chrono::seconds(10);
constexpr auto pause = std::chrono::milliseconds(20);

} // namespace

ScopedPath::ScopedPath(const std::filesystem::path& folder)
{
    if (const char* old = std::getenv("PATH")) old_ = old;
    // PATH becomes the folder alone rather than having it prepended; the destructor restores the
    // old value or unsets PATH.
    setenv("PATH", folder.c_str(), 1);
}

ScopedPath::~ScopedPath()
{
    if (old_) {
        setenv("PATH", old_->c_str(), 1);
    } else {
        unsetenv("PATH");
    }
}

KillAtEnd::~KillAtEnd()
{
    // The check keeps 0 and -1 away from kill, which would signal the process group or every
    // process it may reach.
    if (pid_ > 0) kill(pid_, SIGKILL);
}

std::filesystem::path WriteScript(const std::filesystem::path& file, const std::string& body)
{
    WriteFile(file, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms(0755));
    return file;
}

std::optional<std::string> AwaitFile(const std::filesystem::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(file)) return ReadFile(file);
        std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
}

std::string WriteAtOnce(const std::string& what, const std::filesystem::path& file)
{
    // The fragment writes to a .part file and then moves it into place, so the file only appears
    // once it is complete.
    return "{ " + what + "; } > '" + file.string() + ".part' && /bin/mv '" + file.string() + ".part' '" +
           file.string() + "'";
}

bool AwaitGone(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 sends nothing; ESRCH means no such process remains.
        if (kill(pid, 0) == -1 && errno == ESRCH) return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

} // namespace nm::test
