#pragma once

#include <string>
#include <string_view>

namespace nm {

// Base64url (RFC 4648, section 5) without padding.
std::string Base64UrlEncode(std::string_view bytes);
// Raises nm::FormatError for a character outside the alphabet (padding included) or an impossible
// length.
std::string Base64UrlDecode(std::string_view text);

} // namespace nm
