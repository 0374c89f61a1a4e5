/*
 * Starts another program: closes the log, starts the program, reports a failed start through the
 * callback and then the page, and on success waits for its end when a timeout is given.
 */
#include "Service/ProcessService.hpp"

#include "Platform/Process/StartedProcess.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Service/LogService.hpp"
#include "Web/PhotinoExtensions.hpp"

namespace nm {

ProcessService::ProcessService(LogService& logService_) : logService(logService_) {}

bool ProcessService::StartProcess(const std::string& fileName, const std::optional<std::vector<std::string>>& args,
                                  PhotinoWindow* window, std::optional<std::chrono::milliseconds> timeout,
                                  const std::function<void()>& onFailedStart)
{
    std::optional<StartedProcess> process;
    try {
        // The log is closed before the attempt, so it stays closed even when the start fails.
        logService.Dispose();
        process.emplace(StartProgram(fileName, args.value_or(std::vector<std::string>{})));
    } catch (const std::exception& error) {
        if (onFailedStart) onFailedStart();
        if (window) {
            PhotinoExtensions::SendMessageText(*window, std::string("Fehler beim Starten: ") + error.what());
        }
        return false;
    }
    bool result = !timeout || process->WaitForExit(*timeout);
    // The window closes even when the wait ran out.
    if (window) window->Close();
    return result;
}

} // namespace nm
