#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nm {

class LogService;
class PhotinoWindow;

// The one way the launcher starts another program. Every start closes the log first.
class ProcessService {
public:
    explicit ProcessService(LogService& logService);

    // Starts `fileName` with each element of `args` as one argument (absent: none). With a window, a
    // failed start is reported to the page through it and a successful one closes it. With a
    // timeout, waits for the program's end at most that long; a program that outlives it keeps
    // running. True when the program started and, with a timeout, ended in time. `onFailedStart`
    // runs when the start failed, before the page hears of it.
    bool StartProcess(const std::string& fileName, const std::optional<std::vector<std::string>>& args,
                      PhotinoWindow* window, std::optional<std::chrono::milliseconds> timeout,
                      const std::function<void()>& onFailedStart = {});

private:
    LogService& logService;
};

} // namespace nm
