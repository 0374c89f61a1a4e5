#pragma once

#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nm::test {

// The real launcher executable in a folder of its own, with the headless window module beside it
// and a page, driven through the module's input and output files.
class LauncherRun {
public:
    struct Options {
        std::filesystem::path Executable = NM_LAUNCHER_EXE;
        std::filesystem::path Module = NM_HEADLESS_MODULE;
        bool WithPage = true;
        bool WithIcon = true;
        int Dpi = 96;
        // The launcher's folder below the temporary folder; empty: the temporary folder itself.
        std::string SubFolder;
        // The launcher's folder anywhere else (a file system the test mounted), used instead of the
        // above; the page's input and output files stay in the temporary folder then, and User does
        // not hand it over.
        std::filesystem::path Folder;
        std::map<std::string, std::string> Environment;
        // Runs the launcher as this user and group, owner of its folder (through setpriv; needs root).
        std::optional<int> User;
    };

    LauncherRun();
    explicit LauncherRun(Options options);
    ~LauncherRun();

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return folder_ / p; }

    // Starts the launcher with the given arguments; the page's input stays open until EndInput.
    void Start(const std::vector<std::string>& args = {});
    // One line the page posts.
    void Send(const std::string& text);
    void EndInput();

    // Every event the module recorded so far, in order.
    std::vector<nlohmann::json> Ops() const;
    // The texts posted to the page, each read as JSON.
    std::vector<nlohmann::json> Posts() const;
    // The "Message" of every MESSAGE posted to the page.
    std::vector<std::string> MessageTexts() const;

    // Waits until the recorded events satisfy the condition; false when the limit ran out.
    bool WaitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Whether the recorded events hold the window's "created" event; a condition for WaitFor.
    static bool Created(const std::vector<nlohmann::json>& ops);
    // Waits until at least count texts were posted to the page.
    bool WaitForPosts(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    std::optional<int> WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(30));

    ChildProcess& Process() { return *process_; }
    std::string Log() const;

private:
    Options options_;
    TempDir dir_;
    std::filesystem::path folder_;
    std::filesystem::path in_;
    std::filesystem::path out_;
    int inFd_ = -1;
    std::unique_ptr<ChildProcess> process_;
};

// A message as the launcher writes it (MessageType by name, absent values as null).
nlohmann::json Message(const std::string& type, std::optional<int> value = std::nullopt,
                       std::optional<std::string> text = std::nullopt);

} // namespace nm::test
