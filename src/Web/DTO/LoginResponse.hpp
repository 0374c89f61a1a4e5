#pragma once

#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The start of a login by polling: where to log in, and the token and endpoint to poll.
struct LoginResponse {
    struct InternalPoll {
        std::optional<std::string> Token;
        std::optional<std::string> Endpoint;

        static const JsonRecordTable<InternalPoll>& JsonTable();
    };

    std::optional<InternalPoll> Poll;
    std::optional<std::string> Login;

    static const JsonRecordTable<LoginResponse>& JsonTable();
};

} // namespace nm
