/*
 * Writes timestamped entries to an exclusively locked log file through an in-memory buffer guarded
 * by one mutex. Write formats an entry and buffers it, flushing first when the entry would push
 * the buffer past 1024 bytes. FlushBuffer hands the pending text to WriteOut, which retries
 * interrupted writes and cuts the file back when a write fails. ReportFailure prints one line to
 * standard error for each run of failures. Dispose flushes and closes once, and the destructor
 * clears the global instance when it points here.
 */
#include "Service/LogService.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace nm {

namespace {
constexpr std::size_t BufferSize = 1024;
constexpr const char* LineBreak = "\n";
// Atomic, so Instance and SetInstance work from any thread without taking a log's mutex.
std::atomic<LogService*> instance{nullptr};

std::system_error FileError(int error, const std::string& what, const std::filesystem::path& file)
{
    return std::system_error(error, std::generic_category(), what + " '" + file.string() + "'");
}
} // namespace

std::string LocalTimestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_gmtoff is in seconds east of UTC. For example, 3600 gives 60 minutes and "+01:00", and
    // -16200 gives 270 minutes and "-04:30".
    long offsetMinutes = local.tm_gmtoff / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    if (offsetMinutes < 0) offsetMinutes = -offsetMinutes;
    char text[128];
    // Dividing nanoseconds by 100 gives the seven fractional digits; 123456789 ns prints as
    // 1234567.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07ld%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 100, sign,
                  offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

LogService* LogService::Instance()
{
    return instance.load();
}

void LogService::SetInstance(LogService* log)
{
    instance.store(log);
}

LogService::LogService(std::filesystem::path logFile) : path_(std::move(logFile))
{
    // Opened without truncating, so a launcher that finds the file held leaves it as it is.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileError(errno, "Cannot open the log file", path_);
    // LOCK_NB makes a second launcher fail at once with EWOULDBLOCK instead of waiting for the
    // lock.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        int error = errno;
        ::close(fd_);
        if (error == EWOULDBLOCK) throw FileError(error, "The log file is in use by another launcher", path_);
        throw FileError(error, "Cannot lock the log file", path_);
    }
    if (::ftruncate(fd_, 0) != 0) {
        int error = errno;
        ::close(fd_);
        throw FileError(error, "Cannot empty the log file", path_);
    }
    buffer_.reserve(BufferSize);
}

LogService::~LogService()
{
    // Clearing the global keeps Instance from handing out a destroyed log.
    if (LogService::Instance() == this) SetInstance(nullptr);
    // Taking the lock lets a Write already running finish before its descriptor is closed.
    std::lock_guard lock(writeLock_);
    if (fd_ >= 0) ::close(fd_);
}

void LogService::Write(std::string_view tag, const std::optional<std::string>& text)
{
    std::lock_guard lock(writeLock_);
    if (disposed_) return;
    std::string entry = LocalTimestamp();
    entry += " [";
    entry += tag;
    entry += "] ";
    if (text) entry += *text;
    entry += LineBreak;
    // Example: a 50-byte entry with 1000 bytes buffered exceeds 1024, so the buffer is flushed and
    // the entry is buffered alone. A 2000-byte entry is never buffered and goes straight to the
    // file.
    if (buffer_.size() + entry.size() > BufferSize) {
        FlushBuffer();
        if (entry.size() > BufferSize) {
            WriteOut(entry);
            return;
        }
    }
    buffer_ += entry;
}

void LogService::Flush()
{
    std::lock_guard lock(writeLock_);
    if (!disposed_) FlushBuffer();
}

void LogService::Dispose()
{
    std::lock_guard lock(writeLock_);
    if (disposed_) return;
    disposed_ = true;
    FlushBuffer();
    int fd = std::exchange(fd_, -1);
    // Some file systems report a failed write only here; it ends nothing either.
    if (fd >= 0 && ::close(fd) != 0) ReportFailure("Cannot close the log file", errno);
}

void LogService::FlushBuffer()
{
    if (buffer_.empty()) return;
    std::string pending;
    // The swap empties buffer_ before writing, so a failed write drops those entries rather than
    // keeping them. The reserve restores the capacity the swap took away.
    pending.swap(buffer_);
    buffer_.reserve(BufferSize);
    WriteOut(pending);
}

void LogService::WriteOut(std::string_view bytes)
{
    int fd = fd_;
    if (fd < 0) return;
    // A chunk that fails part-way is cut off again, so the file holds whole entries only.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (start >= 0 && ::ftruncate(fd, start) == 0) ::lseek(fd, start, SEEK_SET);
            ReportFailure("Cannot write the log file", error);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A complete write ends a run of failures, so the next failure is reported again.
    failing_ = false;
}

void LogService::ReportFailure(const char* what, int error)
{
    if (failing_) return;
    failing_ = true;
    const std::string line = std::string(what) + " '" + path_.string() +
                             "': " + std::generic_category().message(error) +
                             "; its entries are dropped until it can be written again\n";
    // One write, so the line stays whole beside what other threads print.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace nm
