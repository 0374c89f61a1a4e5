#pragma once

#include "Platform/Http/HttpHeaders.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nm {

// The charset parameter of a Content-Type value, without quotes; nothing when it names none.
std::optional<std::string> CharsetOf(std::string_view contentType);

// Body bytes as UTF-8 text. Without a charset a byte-order mark decides (UTF-8 otherwise); a
// byte-order mark of the charset is dropped. Bytes the charset cannot decode become U+FFFD.
// Throws std::runtime_error for a charset the platform does not know.
std::string DecodeText(std::string_view bytes, const std::optional<std::string>& charset);

// A body as UTF-8 text, decoded by the charset that the headers' Content-Type names.
std::string ReadBodyAsText(std::string_view bytes, const HttpHeaders& headers);

// ReadBodyAsText for a JSON body, where a charset the platform does not know counts as none: JSON
// is UTF-8 (RFC 8259), and its readers ignore a label they do not know.
std::string ReadJsonBodyAsText(std::string_view bytes, const HttpHeaders& headers);

} // namespace nm
