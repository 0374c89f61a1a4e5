#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace nm {

// A program that StartProgram started. The program never depends on this handle: dropping it
// leaves the program running, and its end is still collected in the background.
class StartedProcess {
public:
    StartedProcess(StartedProcess&&) noexcept = default;
    StartedProcess& operator=(StartedProcess&&) noexcept = default;
    ~StartedProcess() = default;

    // True when the program ended within the limit. The program is not stopped when it did not.
    bool WaitForExit(std::chrono::milliseconds limit);

private:
    struct Exit;
    explicit StartedProcess(std::shared_ptr<Exit> exit);
    friend StartedProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments);

    std::shared_ptr<Exit> exit_;
};

// Starts `program` directly, without a shell, with each element of `arguments` as one argument.
// A name without a slash is looked up through PATH. The program inherits the environment and the
// working directory but none of our open files besides standard input, output and error, and it
// runs in a session of its own, so it outlives the launcher. A failed start raises
// std::system_error naming the program.
StartedProcess StartProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace nm
