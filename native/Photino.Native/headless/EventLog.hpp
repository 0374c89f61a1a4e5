#pragma once

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace photino {

// Appends one JSON object per line to a file, flushed after each line; without a file, writes nothing.
class EventLog {
public:
    explicit EventLog(const char* file);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void Write(const nlohmann::json& entry);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

} // namespace photino
