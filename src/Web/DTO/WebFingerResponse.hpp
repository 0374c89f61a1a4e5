#pragma once

#include "Platform/Json/JsonNode.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

template <class R> class JsonRecordTable;

// The JSON Resource Descriptor that the cloud's WebFinger answers with, and what the login learns
// from it. The computed members look at the stored ones afresh on every call.
struct WebFingerResponse {
    struct Link {
        std::optional<std::string> Rel;
        std::optional<std::string> Type;
        std::optional<std::string> Href;
        std::optional<std::map<std::string, std::optional<std::string>>> Titles;
        std::optional<std::map<std::string, JsonNode>> Properties;

        static const JsonRecordTable<Link>& JsonTable();
    };

    // The link relation of OpenID Connect issuer discovery.
    static constexpr std::string_view IssuerRelation = "http://openid.net/specs/connect/1.0/issuer";

    std::optional<std::string> Subject;
    std::optional<std::vector<std::optional<std::string>>> Aliases;
    std::optional<std::map<std::string, JsonNode>> Properties;
    std::optional<std::vector<std::optional<Link>>> Links;

    // The value stored under exactly this key (letter case matters), JSON null included; nullptr
    // when there is none.
    const JsonNode* GetProperty(std::string_view key) const;

    // The Href of the first link whose Rel is the issuer relation in any ASCII letter case, also
    // when that Href is absent; absent entries of Links match nothing.
    std::optional<std::string> OidcIssuer() const;
    // The property under the build's client-id key when it is a JSON string; else absent.
    std::optional<std::string> OidcClientId(std::string_view clientIdKey) const;
    // The property under the build's scopes key: an array gives its string elements in order; a
    // string gives its pieces between blanks (U+0020), each trimmed of white space, empty ones
    // dropped; anything else, or no such property, gives an empty list.
    std::vector<std::string> OidcScopes(std::string_view scopesKey) const;

    static const JsonRecordTable<WebFingerResponse>& JsonTable();
};

} // namespace nm
