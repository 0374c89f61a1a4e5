/*
 * Reads what the login needs out of a WebFinger descriptor. GetProperty looks a key up in the
 * top-level Properties map, which keeps each value as a raw JsonNode. OidcClientId and OidcScopes
 * go through GetProperty and then branch on the node's kind, while OidcIssuer scans Links instead.
 * Scope texts are split on blanks and trimmed by a local UTF-8 aware trimmer.
 */
#include "Web/DTO/WebFingerResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"
#include "Platform/Json/Utf8.hpp"

namespace nm {
namespace {

// True only for the listed code points and ranges; every other code point, anything above U+3000
// included, counts as text for trimming.
bool IsWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without the Unicode white space at both ends.
std::string_view TrimWhiteSpace(std::string_view text)
{
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = Utf8::Decode(text, pos);
        // On a byte that does not decode, pos is reset to one past start, whatever Decode left in
        // it. That byte counts as text: it stops the trim and stays in the result.
        if (!c) pos = start + 1;
        if (c && IsWhiteSpace(*c)) continue;
        if (first == std::string_view::npos) first = start;
        // end marks the byte after the latest non-white code point, so trailing white space falls
        // outside the result. Example: "  ab " gives first 2 and end 4, the view "ab"; an
        // all-white text leaves first at npos and gives an empty view.
        end = pos;
    }
    return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

} // namespace

// The key is copied into a std::string because the map's plain std::less comparator lets find take
// only a std::string. The returned pointer stays valid only while Properties is not changed.
const JsonNode* WebFingerResponse::GetProperty(std::string_view key) const
{
    if (!Properties) return nullptr;
    const auto it = Properties->find(std::string(key));
    return it == Properties->end() ? nullptr : &it->second;
}

std::optional<std::string> WebFingerResponse::OidcIssuer() const
{
    if (!Links) return std::nullopt;
    for (const std::optional<Link>& link : *Links) {
        // The loop returns on the first match, so a later issuer link that has an Href is never
        // reached when an earlier one has none.
        if (link && link->Rel && EqualsIgnoreAsciiCase(*link->Rel, IssuerRelation)) return link->Href;
    }
    return std::nullopt;
}

std::optional<std::string> WebFingerResponse::OidcClientId(std::string_view clientIdKey) const
{
    const JsonNode* value = GetProperty(clientIdKey);
    if (!value || value->GetKind() != JsonNode::Kind::String) return std::nullopt;
    return value->AsString();
}

std::vector<std::string> WebFingerResponse::OidcScopes(std::string_view scopesKey) const
{
    std::vector<std::string> scopes;
    const JsonNode* value = GetProperty(scopesKey);
    if (!value) return scopes;
    if (value->GetKind() == JsonNode::Kind::Array) {
        for (const JsonNode& element : value->Elements()) {
            if (element.GetKind() == JsonNode::Kind::String) scopes.push_back(element.AsString());
        }
    } else if (value->GetKind() == JsonNode::Kind::String) {
        std::string_view rest = value->AsString();
        while (true) {
            const std::size_t blank = rest.find(' ');
            // On the last piece blank is npos, and substr takes the rest. Example: "openid
            // profile\temail " gives "openid" and "profile\temail": the empty piece between the
            // two blanks and the one after the last blank are dropped, and the tab splits nothing.
            const std::string_view piece = TrimWhiteSpace(rest.substr(0, blank));
            if (!piece.empty()) scopes.emplace_back(piece);
            if (blank == std::string_view::npos) break;
            rest.remove_prefix(blank + 1);
        }
    }
    return scopes;
}

const JsonRecordTable<WebFingerResponse::Link>& WebFingerResponse::Link::JsonTable()
{
    static const JsonRecordTable<Link> table("WebFingerResponse.Link", {
                                                                           Field<&Link::Rel>("Rel"),
                                                                           Field<&Link::Type>("Type"),
                                                                           Field<&Link::Href>("Href"),
                                                                           Field<&Link::Titles>("Titles"),
                                                                           Field<&Link::Properties>("Properties"),
                                                                       });
    return table;
}

const JsonRecordTable<WebFingerResponse>& WebFingerResponse::JsonTable()
{
    using W = WebFingerResponse;
    static const JsonRecordTable<W> table("WebFingerResponse", {
                                                                   Field<&W::Subject>("Subject"),
                                                                   Field<&W::Aliases>("Aliases"),
                                                                   Field<&W::Properties>("Properties"),
                                                                   Field<&W::Links>("Links"),
                                                               });
    return table;
}

} // namespace nm
