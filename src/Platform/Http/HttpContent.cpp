/*
 * Builds request bodies held in memory. Each factory stores the bytes under a kind name, and the
 * form and text factories also set a Content-Type header. ReadAsString decodes the bytes by that
 * header's charset.
 */
#include "Platform/Http/HttpContent.hpp"

#include "Platform/Http/TextDecoding.hpp"
#include "Platform/Http/Uri.hpp"

namespace nm {

namespace {
std::string FormEncode(std::string_view text)
{
    // Escapes first, then turns each "%20" into "+", as form encoding writes blanks; for example,
    // "a%20b" becomes "a+b".
    std::string escaped = EscapeDataString(text);
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped.compare(i, 3, "%20") == 0) {
            out += '+';
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}
} // namespace

HttpContent HttpContent::FormUrlEncoded(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body;
    for (const auto& [key, value] : fields) {
        // '&' goes only between pairs, so an empty field list gives an empty body.
        if (!body.empty()) body += '&';
        body += FormEncode(key) + "=" + FormEncode(value);
    }
    HttpContent content("FormUrlEncodedContent", std::move(body));
    content.headers_.Set("Content-Type", "application/x-www-form-urlencoded");
    return content;
}

HttpContent HttpContent::Text(std::string text, std::string_view mediaType)
{
    HttpContent content("StringContent", std::move(text));
    // For example, "application/json" becomes "application/json; charset=utf-8".
    content.headers_.Set("Content-Type", std::string(mediaType) + "; charset=utf-8");
    return content;
}

HttpContent HttpContent::Bytes(std::string bytes)
{
    // No Content-Type is set, and Configure then sends none for this content.
    return HttpContent("ByteArrayContent", std::move(bytes));
}

std::string HttpContent::ReadAsString() const
{
    return ReadBodyAsText(data_, headers_);
}

} // namespace nm
