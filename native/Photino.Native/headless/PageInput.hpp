#pragma once

#include <functional>
#include <string>
#include <thread>

namespace photino {

// Reads lines from a file or FIFO on its own thread and hands each (without its line break) to
// the sink. End of input ends the reading; the destructor stops it at any time.
class PageInput {
public:
    using Sink = std::function<void(std::string line)>;

    PageInput(std::string file, Sink sink);
    ~PageInput();
    PageInput(const PageInput&) = delete;
    PageInput& operator=(const PageInput&) = delete;

private:
    void Read();

    std::string file_;
    Sink sink_;
    int stop_[2] = {-1, -1};
    std::thread reader_;
};

} // namespace photino
