#pragma once

#include <unistd.h>
#include <utility>

namespace nm {

// Owns an open POSIX file descriptor and closes it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ != -1) close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ != -1; }
    // Gives up ownership: the caller closes the descriptor.
    int Release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace nm
