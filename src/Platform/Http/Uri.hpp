#pragma once

#include <string>
#include <string_view>

namespace nm {

// True when the text begins with a scheme ("https:", "mailto:").
bool IsAbsoluteUri(std::string_view uri);

// The scheme of an absolute address in lower case; empty for a relative one.
std::string UriScheme(std::string_view uri);

// True for an absolute address with a host that a secret may be sent to: https, or http to this
// computer (the host localhost, an address of 127.0.0.0/8, or [::1]).
bool IsSecureOrLoopbackHttpUri(std::string_view uri);

// Resolves a reference against an absolute base address by RFC 3986, section 5.2: a path that begins
// with "/" replaces the base path, other paths replace the base's last segment, dot segments are
// removed. An absolute reference ignores the base, which may then be empty. An http(s) address gets
// "/" for an empty path.
std::string ResolveUri(std::string_view baseUri, std::string_view reference);

// The origin of an absolute address with an authority: scheme and host in lower case, "://", and the
// port unless it is the scheme's default ("HTTP://Cloud:80/x" -> "http://cloud"). Empty otherwise.
// Any user information stays part of it.
std::string UriOrigin(std::string_view uri);

// The path component of an address, without query and fragment.
std::string UriPath(std::string_view uri);

// Percent-encodes every byte that may not stand in a URI (blanks, quotes, braces, non-ASCII, a "%"
// that starts no escape); reserved characters and existing escapes stay.
std::string EscapeUriString(std::string_view uri);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~ (UTF-8 bytes).
std::string EscapeDataString(std::string_view text);

// Decodes every "%XX" escape to its byte; a "%" that starts no escape stays.
std::string UnescapeDataString(std::string_view text);

} // namespace nm
