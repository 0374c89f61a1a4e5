/*
 * Controls the fixture launcher script through files in a shared folder. Marker files written here
 * ("hang-<command>", "vanish") tell the script how to behave. The script in turn leaves a "calls"
 * log and "<command>.pid" files, which this class reads back. The script runs as another process,
 * so WaitForCalls and HangingPid poll those files every 20 ms until a deadline. Commands given to
 * HangOn are remembered, so the destructor can kill any run that still hangs.
 */
#include "StandInClassicUO.hpp"

#include "TempDir.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace nm::test {

namespace {
constexpr auto Poll = std::chrono::milliseconds(20);
}

std::filesystem::path StandInClassicUO::Source()
{
    return std::filesystem::path(NM_FIXTURES_DIR) / "classicuo" / "ClassicUOLauncher";
}

void StandInClassicUO::InstallAt(const std::filesystem::path& executable)
{
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(Source(), executable, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec);
}

StandInClassicUO::~StandInClassicUO()
{
    // With a zero limit the pid file is read once without waiting, so destruction never blocks; a
    // run that has not yet written its pid is not killed.
    for (const auto& command : hanging_)
        if (auto pid = HangingPid(command, std::chrono::milliseconds(0))) ::kill(*pid, SIGKILL);
}

void StandInClassicUO::HangOn(const std::string& command)
{
    WriteFile(folder_ / ("hang-" + command), "");
    hanging_.push_back(command);
}

void StandInClassicUO::VanishAfterCreateProfile()
{
    WriteFile(folder_ / "vanish", "");
}

std::vector<std::vector<std::string>> StandInClassicUO::Calls() const
{
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(folder_ / "calls", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> args;
        std::istringstream parts(line);
        // Each line of "calls" is one run, with its arguments separated by NUL bytes; for example,
        // "a\0b" yields {"a", "b"}.
        for (std::string arg; std::getline(parts, arg, '\0');)
            args.push_back(arg);
        calls.push_back(std::move(args));
    }
    return calls;
}

bool StandInClassicUO::WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (Calls().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Poll);
    }
    return true;
}

std::optional<int> StandInClassicUO::HangingPid(const std::string& command, std::chrono::milliseconds limit) const
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::ifstream in(folder_ / (command + ".pid"));
        int pid = 0;
        // A missing or empty file, or a value of zero or less, keeps the loop polling until the
        // deadline.
        if (in >> pid && pid > 0) return pid;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Poll);
    }
}

} // namespace nm::test
