#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nm::test {

// A program the tests start, with its standard output and error captured to files. The
// destructor kills it (with its process group) if it still runs.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path WorkingDirectory;
        std::map<std::string, std::string> Environment; // added to the test's own
        bool NewProcessGroup = true;
    };

    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args, Options options);
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{})
    {
    }
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }
    // The exit code, or 128 + signal number; nothing when the limit ran out first.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    bool Running();
    void Kill();

    std::string StdOut() const;
    std::string StdErr() const;
    // The number on the first line of standard output (the port a server reports), waiting at most
    // the limit for it; nothing when the process ended or the limit ran out first.
    std::optional<int> ReportedPort(std::chrono::milliseconds limit);

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

} // namespace nm::test
