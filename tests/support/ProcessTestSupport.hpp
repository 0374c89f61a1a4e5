#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace nm::test {

// Sets PATH for the test's process and puts the old value back.
class ScopedPath {
public:
    explicit ScopedPath(const std::filesystem::path& folder);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> old_;
};

// Kills a process of ours at the end of the scope, should it still run.
class KillAtEnd {
public:
    explicit KillAtEnd(pid_t pid) : pid_(pid) {}
    ~KillAtEnd();
    KillAtEnd(const KillAtEnd&) = delete;
    KillAtEnd& operator=(const KillAtEnd&) = delete;

private:
    pid_t pid_;
};

// Writes a /bin/sh script with the given body, runnable by its owner.
std::filesystem::path WriteScript(const std::filesystem::path& file, const std::string& body);

// The content of a file that another process creates, once it exists; nothing after ten seconds.
std::optional<std::string> AwaitFile(const std::filesystem::path& file);

// Shell text that writes `what` to `file` in one step, so that AwaitFile never sees half of it.
std::string WriteAtOnce(const std::string& what, const std::filesystem::path& file);

// True when the process is gone entirely (neither running nor left as a zombie) within ten seconds.
bool AwaitGone(pid_t pid);

} // namespace nm::test
