/*
 * Parses and builds URI text without a URI object: Split cuts a string into scheme, authority,
 * path, query and fragment, and Recompose joins them back. ResolveUri combines two splits by the
 * reference-resolution steps with Merge and RemoveDotSegments. The origin, path and security
 * checks each read single components of a split. The escape functions work byte by byte and share
 * the unreserved and reserved character sets.
 */
#include "Platform/Http/Uri.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>

namespace nm {

namespace {
bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexDigit(char c)
{
    // c | 0x20 lower-cases an ASCII letter, so 'B' and 'b' both give 11; only call this after
    // IsHex has accepted c.
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool IsUnreserved(char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsReserved(char c)
{
    return std::string_view(":/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

void AppendEscaped(std::string& out, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    // The high nibble comes first, then the low, in upper-case hex: a space (0x20) becomes %20.
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

// Length of the scheme including its ":", 0 when there is none.
size_t SchemeLength(std::string_view uri)
{
    if (uri.empty() || !IsAlpha(uri[0])) return 0;
    for (size_t i = 1; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == ':') return i + 1;
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// The five components of RFC 3986, appendix B.
struct UriParts {
    std::string Scheme;
    std::optional<std::string> Authority;
    std::string Path;
    std::optional<std::string> Query;
    std::optional<std::string> Fragment;
};

UriParts Split(std::string_view uri)
{
    UriParts parts;
    size_t schemeLength = SchemeLength(uri);
    parts.Scheme = std::string(uri.substr(0, schemeLength == 0 ? 0 : schemeLength - 1));
    uri.remove_prefix(schemeLength);
    // The fragment is cut first, then the query, so "/p#a?b" keeps "a?b" as its fragment; the
    // authority then ends at the first "/" left.
    if (size_t hash = uri.find('#'); hash != std::string_view::npos) {
        parts.Fragment = std::string(uri.substr(hash + 1));
        uri = uri.substr(0, hash);
    }
    if (size_t question = uri.find('?'); question != std::string_view::npos) {
        parts.Query = std::string(uri.substr(question + 1));
        uri = uri.substr(0, question);
    }
    if (uri.starts_with("//")) {
        size_t end = uri.find('/', 2);
        parts.Authority = std::string(uri.substr(2, end == std::string_view::npos ? end : end - 2));
        // With no "/" after the authority the path is empty: "//host" gives authority "host" and
        // path "".
        uri = end == std::string_view::npos ? std::string_view() : uri.substr(end);
    }
    parts.Path = std::string(uri);
    return parts;
}

std::string Recompose(const UriParts& parts)
{
    std::string out;
    if (!parts.Scheme.empty()) out += parts.Scheme + ":";
    if (parts.Authority) out += "//" + *parts.Authority;
    out += parts.Path;
    if (parts.Query) out += "?" + *parts.Query;
    if (parts.Fragment) out += "#" + *parts.Fragment;
    return out;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view input)
{
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./") || input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            // "/.." drops the last segment written so far. For "/a/b/../c", output grows to
            // "/a/b", meets "/../c", cuts back to "/a" and ends as "/a/c".
            size_t cut = output.rfind('/');
            output.erase(cut == std::string::npos ? 0 : cut);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            size_t end = input.find('/', input[0] == '/' ? 1 : 0);
            if (end == std::string_view::npos) end = input.size();
            output.append(input.substr(0, end));
            input.remove_prefix(end);
        }
    }
    return output;
}

// RFC 3986, section 5.2.3.
std::string Merge(const UriParts& base, std::string_view referencePath)
{
    if (base.Authority && base.Path.empty()) return "/" + std::string(referencePath);
    size_t slash = base.Path.rfind('/');
    if (slash == std::string::npos) return std::string(referencePath);
    return base.Path.substr(0, slash + 1) + std::string(referencePath);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The host of an authority, without user information and port; an IPv6 address keeps its brackets.
std::string_view HostOf(std::string_view authority)
{
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 literal keeps its brackets. Without a closing bracket, find yields npos, npos + 1
    // wraps to 0 and the host is empty.
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool IsLoopbackHost(std::string_view host)
{
    const std::string name = Lower(std::string(host));
    if (name == "localhost") return true;
    in_addr ipv4{};
    // inet_pton accepts only a dotted four-part address here, and any address whose first byte is
    // 127 counts as loopback, e.g. 127.1.2.3.
    if (inet_pton(AF_INET, name.c_str(), &ipv4) == 1) return (ntohl(ipv4.s_addr) >> 24) == 127;
    in6_addr ipv6{};
    return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
           inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &ipv6) == 1 && IN6_IS_ADDR_LOOPBACK(&ipv6);
}
} // namespace

bool IsAbsoluteUri(std::string_view uri)
{
    return SchemeLength(uri) != 0;
}

std::string UriScheme(std::string_view uri)
{
    size_t length = SchemeLength(uri);
    return length == 0 ? std::string() : Lower(std::string(uri.substr(0, length - 1)));
}

bool IsSecureOrLoopbackHttpUri(std::string_view uri)
{
    const UriParts parts = Split(uri);
    if (!parts.Authority) return false;
    const std::string_view host = HostOf(*parts.Authority);
    // An authority of only user information or a port, such as "//:443", has no host and is
    // refused.
    if (host.empty()) return false;
    const std::string scheme = Lower(parts.Scheme);
    return scheme == "https" || (scheme == "http" && IsLoopbackHost(host));
}

std::string ResolveUri(std::string_view baseUri, std::string_view reference)
{
    UriParts base = Split(baseUri);
    UriParts ref = Split(reference);
    UriParts target;
    // A reference with its own scheme ignores the base entirely; otherwise the base supplies what
    // the reference lacks, from the scheme down.
    if (!ref.Scheme.empty()) {
        target = ref;
        target.Path = RemoveDotSegments(ref.Path);
    } else {
        target.Scheme = base.Scheme;
        if (ref.Authority) {
            target.Authority = ref.Authority;
            target.Path = RemoveDotSegments(ref.Path);
            target.Query = ref.Query;
        } else {
            target.Authority = base.Authority;
            if (ref.Path.empty()) {
                target.Path = base.Path;
                target.Query = ref.Query ? ref.Query : base.Query;
            } else {
                target.Path = RemoveDotSegments(ref.Path.starts_with('/') ? ref.Path : Merge(base, ref.Path));
                target.Query = ref.Query;
            }
        }
        target.Fragment = ref.Fragment;
    }
    target.Scheme = Lower(target.Scheme);
    if ((target.Scheme == "http" || target.Scheme == "https") && target.Authority && target.Path.empty())
        target.Path = "/";
    return Recompose(target);
}

std::string UriOrigin(std::string_view uri)
{
    UriParts parts = Split(uri);
    if (parts.Scheme.empty() || !parts.Authority) return {};
    std::string scheme = Lower(parts.Scheme);
    std::string authority = Lower(*parts.Authority);
    const std::string defaultPort = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    // Only the exact default-port suffix is cut, ":80" for http and ":443" for https, so "h:8080"
    // stays as it is.
    if (!defaultPort.empty() && authority.ends_with(defaultPort))
        authority.resize(authority.size() - defaultPort.size());
    return scheme + "://" + authority;
}

std::string UriPath(std::string_view uri)
{
    return Split(uri).Path;
}

std::string EscapeUriString(std::string_view uri)
{
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        char c = uri[i];
        // A "%" followed by two hex digits is kept as an existing escape; "%zz", or a "%" too near
        // the end, becomes "%25".
        bool startsEscape = c == '%' && i + 2 < uri.size() && IsHex(uri[i + 1]) && IsHex(uri[i + 2]);
        if (IsUnreserved(c) || IsReserved(c) || startsEscape)
            out += c;
        else
            AppendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string EscapeDataString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsUnreserved(c))
            out += c;
        else
            AppendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string UnescapeDataString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            // Two hex digits give one byte, so "%2F" becomes "/", and i skips both digits; the
            // byte may be any value, NUL included.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace nm
