#pragma once

#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The user-info endpoint's answer; also the record of the claims in an ID token.
struct UserInfoResponse {
    std::optional<std::string> Subject;
    std::optional<std::string> PreferredUsername;
    std::optional<std::string> Name;
    std::optional<std::string> Email;

    // The preferred user name, else the e-mail address, else the subject. Only an absent value
    // passes on: an empty one is returned as it is. Not part of the JSON form.
    std::optional<std::string> UserName() const;

    static const JsonRecordTable<UserInfoResponse>& JsonTable();
};

} // namespace nm
