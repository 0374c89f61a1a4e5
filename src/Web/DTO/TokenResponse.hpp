#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The token endpoint's answer to a code redemption, success or error form.
struct TokenResponse {
    std::optional<std::string> AccessToken;
    std::optional<std::string> TokenType;
    std::optional<std::int32_t> ExpiresIn;
    std::optional<std::string> RefreshToken;
    std::optional<std::string> IdToken;
    std::optional<std::string> Scope;
    std::optional<std::string> Error;
    std::optional<std::string> ErrorDescription;

    static const JsonRecordTable<TokenResponse>& JsonTable();
};

} // namespace nm
