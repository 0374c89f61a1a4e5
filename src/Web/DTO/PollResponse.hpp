#pragma once

#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The end of a login by polling: the server, the login name and an app password.
struct PollResponse {
    std::optional<std::string> Server;
    std::optional<std::string> LoginName;
    std::optional<std::string> AppPassword;

    static const JsonRecordTable<PollResponse>& JsonTable();
};

} // namespace nm
