/*
 * Declares the discovery record with every field optional, so each member the document leaves out
 * can stay absent instead of becoming an empty text.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nm {

template <class R> class JsonRecordTable;

// The OpenID Connect provider's discovery document.
struct OpenIdConfiguration {
    std::optional<std::string> Issuer;
    std::optional<std::string> AuthorizationEndpoint;
    std::optional<std::string> TokenEndpoint;
    std::optional<std::string> UserInfoEndpoint;
    std::optional<std::string> RevocationEndpoint;
    std::optional<std::string> EndSessionEndpoint;
    // Two levels of absence here: the whole list, and each element on its own.
    std::optional<std::vector<std::optional<std::string>>> ScopesSupported;
    std::optional<std::vector<std::optional<std::string>>> CodeChallengeMethodsSupported;

    static const JsonRecordTable<OpenIdConfiguration>& JsonTable();
};

} // namespace nm
