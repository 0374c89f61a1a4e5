#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// A clock time as written, without time zone.
using ForumDateTime = std::chrono::local_time<std::chrono::microseconds>;

// One post of the world's forum as its API answers it.
struct ForumMessage {
    // The least date and time: year 1, January 1, 00:00:00.
    static constexpr ForumDateTime MinDateTime{std::chrono::local_days{std::chrono::year{1} / 1 / 1}};

    std::int32_t Id = 0;
    std::optional<std::string> Title;
    std::optional<std::string> Subtitle;
    std::optional<std::string> Sender;
    std::optional<std::string> Slug;
    ForumDateTime WrittenAt = MinDateTime;
    std::int32_t ForumId = 0;
    std::optional<std::string> Body;
    std::optional<std::string> HtmlBody;

    static const JsonRecordTable<ForumMessage>& JsonTable();
};

} // namespace nm
