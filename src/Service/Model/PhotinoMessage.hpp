#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The one record of the page protocol, sent as JSON in both directions.
struct PhotinoMessage {
    // Values outside the named members are kept as they come.
    enum class PhotinoMessageType : std::int32_t {
        READY = 0,
        CONFIGURATION = 1,
        LOGIN = 2,
        MESSAGE = 3,
        FILECOUNT = 4,
        CURRENTFILE = 5,
        START = 6,
        FORUMMESSAGE = 7,
        MOVEWINDOW = 8,
        VERSION = 9,
        EXIT = 10,
    };

    // A READY message with everything else absent.
    PhotinoMessage() = default;
    // NextValue stays absent.
    PhotinoMessage(PhotinoMessageType type, std::optional<std::int32_t> value, std::optional<std::string> message)
        : MessageType(type), Value(value), Message(std::move(message))
    {
    }

    PhotinoMessageType MessageType = PhotinoMessageType::READY;
    std::optional<std::int32_t> Value;
    std::optional<std::int32_t> NextValue;
    std::optional<std::string> Message;

    // The member's name ("LOGIN"), or the decimal number for a value that names no member.
    static std::string TypeName(PhotinoMessageType type);

    static const JsonRecordTable<PhotinoMessage>& JsonTable();
};

} // namespace nm
