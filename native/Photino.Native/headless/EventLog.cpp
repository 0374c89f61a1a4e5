/*
 * Appends each entry to the named file as a compact JSON line and flushes it, so a reader sees it
 * at once; a null or empty name leaves the log writing nothing.
 */
#include "EventLog.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace photino {

EventLog::EventLog(const char* file)
{
    if (!file || !*file) return;
    file_ = std::fopen(file, "a");
    if (!file_) throw std::runtime_error(std::string("cannot open ") + file + ": " + std::strerror(errno));
}

EventLog::~EventLog()
{
    if (file_) std::fclose(file_);
}

void EventLog::Write(const nlohmann::json& entry)
{
    if (!file_) return;
    // Invalid UTF-8 in strings is replaced instead of throwing; the line is built before locking,
    // and the lock keeps lines from different threads whole.
    auto line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace photino
