#include "Service/Configuration/ConfigurationFile.hpp"

#include "Platform/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace nm {

namespace fs = std::filesystem;

namespace {

fs::filesystem_error FileError(const std::string& what, const fs::path& file, int error)
{
    return fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// A new file beside the target, removed again unless it was moved over the target. Its name is the
// same for every save, so a save cut off by the end of the process leaves at most this one file,
// which the next save takes over.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target)
        : path_(target.parent_path() / std::string(".").append(target.filename().string()).append(".tmp"))
    {
        // Whatever a save cut off left there (a file, or a link planted in its place) goes first. A
        // read-only file system refuses the removal even when nothing is there; creating the file
        // then fails with the reason.
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT && errno != EROFS)
            throw FileError("cannot remove", path_, errno);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) throw FileError("cannot create a temporary file", path_, errno);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!moved_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::string_view text)
    {
        while (!text.empty()) {
            ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError("cannot write", path_, errno);
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Makes the content durable, closes the file and moves it over the target.
    void MoveOver(const fs::path& target)
    {
        if (::fsync(fd_) != 0) throw FileError("cannot flush", path_, errno);
        int result = ::close(fd_);
        fd_ = -1;
        if (result != 0) throw FileError("cannot close", path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) throw FileError("cannot replace", target, errno);
        moved_ = true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool moved_ = false;
};

} // namespace

ConfigurationFile::ConfigurationFile(fs::path path) : path_(std::move(path)) {}

bool ConfigurationFile::Exists() const
{
    std::error_code ignored;
    return fs::exists(path_, ignored) && !fs::is_directory(path_, ignored);
}

std::string ConfigurationFile::Read() const
{
    FileDescriptor in(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) throw FileError("cannot open for reading", path_, errno);
    std::string bytes;
    char chunk[4096];
    while (true) {
        ssize_t n = ::read(in.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("cannot read", path_, errno);
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

void ConfigurationFile::Replace(std::string_view text) const
{
    // The rename would replace a file that may not be written; such a file stays refused.
    if (::access(path_.c_str(), F_OK) == 0 && ::access(path_.c_str(), W_OK) != 0)
        throw FileError("cannot open for writing", path_, errno);
    TemporaryFile temporary(path_);
    temporary.Write(text);
    temporary.MoveOver(path_);
}

} // namespace nm
