/*
 * Runs Read on its own thread, which opens the file without blocking and polls it together with
 * the read end of a pipe. The destructor writes one byte into that pipe and joins the thread, so
 * reading stops even while it waits for input. Complete lines go to the sink as they arrive, on
 * the reader thread.
 */
#include "PageInput.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace photino {

PageInput::PageInput(std::string file, Sink sink) : file_(std::move(file)), sink_(std::move(sink))
{
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    reader_ = std::thread([this] { Read(); });
}

PageInput::~PageInput()
{
    char stop = 1;
    while (write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
}

void PageInput::Read()
{
    // Non-blocking open: a FIFO without writer yet must not keep the reader from stopping.
    int fd = open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Photino.Native: cannot open %s: %s\n", file_.c_str(), std::strerror(errno));
        return;
    }
    std::string buffer;
    size_t scanned = 0;
    char chunk[65536];
    bool ended = false;
    while (!ended) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A stop request wins over input that is ready at the same time.
        if (fds[1].revents) break;
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Zero bytes means end of input; any error other than a retry also ends the reading.
        if (n <= 0) {
            ended = true;
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        // Searching resumes where the last search stopped, so a long line spread over chunks is
        // not scanned again; e.g. after "ab\ncd", "ab" goes to the sink, "cd" waits, and scanned
        // is 2.
        for (size_t end; (end = buffer.find('\n', scanned)) != std::string::npos; scanned = start) {
            sink_(buffer.substr(start, end - start));
            start = end + 1;
        }
        buffer.erase(0, start);
        scanned = buffer.size();
    }
    // A last line without a break is delivered at end of input, but not when reading was stopped.
    if (ended && !buffer.empty()) sink_(buffer);
    close(fd);
}

} // namespace photino
