#pragma once

#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// A poll of the login by polling. Reading requires a member "token" (in any letter case); JSON
// null satisfies it and leaves the token absent.
struct PollRequest {
    std::optional<std::string> Token;

    static const JsonRecordTable<PollRequest>& JsonTable();
};

} // namespace nm
