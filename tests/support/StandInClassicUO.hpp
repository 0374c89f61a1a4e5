#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nm::test {

// The stand-in ClassicUO Launcher of tests/fixtures/classicuo: a script that records the arguments
// of every run beside itself and keeps running or removes itself when marker files ask it to.
class StandInClassicUO {
public:
    // The script's own path in the fixtures.
    static std::filesystem::path Source();
    // Copies the script to `executable` (creating its folder), keeping it runnable.
    static void InstallAt(const std::filesystem::path& executable);

    explicit StandInClassicUO(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Kills a run that a marker kept alive.
    ~StandInClassicUO();
    StandInClassicUO(const StandInClassicUO&) = delete;
    StandInClassicUO& operator=(const StandInClassicUO&) = delete;

    // A run whose first argument is `command` keeps running until killed.
    void HangOn(const std::string& command);
    // A "create-profile" run removes the program.
    void VanishAfterCreateProfile();

    // The arguments of every run so far, in order.
    std::vector<std::vector<std::string>> Calls() const;
    // Waits until at least `count` runs were recorded; false when the limit ran out.
    bool WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const;
    // The process id of a hanging run of `command`, once it has written it.
    std::optional<int> HangingPid(const std::string& command, std::chrono::milliseconds limit) const;

private:
    std::filesystem::path folder_;
    std::vector<std::string> hanging_;
};

} // namespace nm::test
