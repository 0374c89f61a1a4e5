#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nm {

// The writer of "log.txt" beside the executable: one entry per message from and to the page.
// Opened and emptied at construction; held exclusively, so a second launcher in the same folder
// cannot open it. Entries collect in a buffer and reach the file in chunks and at the close.
// A write that fails (no space, quota, I/O error) never throws: the entries it carried are dropped,
// the file is cut back to its last whole entry, standard error gets one line naming the file and
// the reason for each run of failures, and later entries reach the file again once writes succeed.
class LogService {
public:
    // Throws std::system_error naming the file when it cannot be opened or is held by another
    // running launcher.
    explicit LogService(std::filesystem::path logFile);
    ~LogService();
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    // The process-wide log, set by the launcher service right after creating it.
    static LogService* Instance();
    static void SetInstance(LogService* log);

    // Appends "<local time> [<tag>] <text>" and a line break; does nothing once closed.
    void Write(std::string_view tag, const std::optional<std::string>& text);
    // Passes everything buffered on to the file without closing it.
    void Flush();
    // Flushes and closes the log; every later write is dropped. Acts once.
    void Dispose();

private:
    void WriteOut(std::string_view bytes);
    void FlushBuffer();
    // Tells standard error once per run of failures; the next write that succeeds ends the run.
    void ReportFailure(const char* what, int error);

    std::mutex writeLock_;
    int fd_ = -1;
    bool disposed_ = false;
    bool failing_ = false;
    std::string buffer_;
    std::filesystem::path path_;
};

// The local time as 2026-12-13T05:37:19.1234567+01:00.
std::string LocalTimestamp();

} // namespace nm
