/*
 * Turns text from WebDAV answers into plain strings. XmlInnerText drops tags from a property's
 * inner XML and resolves the five predefined entities and numeric character references.
 * LastSegmentName percent-decodes the last path segment of an href. Both keep input they cannot
 * decode as it stands instead of failing. FindProperty is a linear search over a resource's
 * properties.
 */
#include "Platform/WebDav/WebDavResource.hpp"

#include "Platform/Json/Utf8.hpp"

#include <cstdint>

namespace nm {

namespace {
// Encodes a code point as one to four UTF-8 bytes; 0xE9 takes the two-byte branch and gives 0xC3
// 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// "#38", "#x26" -> the code point; nothing for a malformed or out-of-range reference.
bool ParseCharacterReference(std::string_view body, std::uint32_t& code)
{
    if (body.size() < 2 || body[0] != '#') return false;
    // Only a lowercase 'x' marks hex; in "#X26" the 'X' is no decimal digit, so the reference is
    // rejected.
    bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // At most eight digits keeps code within 32 bits: both "FFFFFFFF" in hex and "99999999" in
    // decimal fit.
    if (digits.empty() || digits.size() > 8) return false;
    code = 0;
    for (char c : digits) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        code = code * (hex ? 16 : 10) + digit;
    }
    // NUL, values past Unicode's range and the UTF-16 surrogate block are refused, so AppendUtf8
    // never encodes them.
    return code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

bool AppendEntity(std::string& out, std::string_view body)
{
    // An unknown name or a bad reference returns false, and the caller then keeps the "&"
    // literally.
    if (body == "amp")
        out += '&';
    else if (body == "lt")
        out += '<';
    else if (body == "gt")
        out += '>';
    else if (body == "quot")
        out += '"';
    else if (body == "apos")
        out += '\'';
    else if (std::uint32_t code; ParseCharacterReference(body, code))
        AppendUtf8(out, code);
    else
        return false;
    return true;
}
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one run of "%XX" escapes; bytes that form no valid UTF-8, and an escaped "/", which no
// name can hold, keep their escape.
void AppendEscapedRun(std::string& out, std::string_view run)
{
    std::string bytes;
    // The caller passes only whole "%XX" triples of hex digits, so i + 1 and i + 2 are in range
    // and HexValue never gives -1 here; "%C3%A9" becomes the bytes 0xC3 0xA9.
    for (std::size_t i = 0; i < run.size(); i += 3)
        bytes += static_cast<char>(HexValue(run[i + 1]) * 16 + HexValue(run[i + 2]));
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t start = pos;
        // "/" is tested first, so "%2F" never turns into a separator inside a name; on success the
        // bytes from start up to where Decode left pos are copied.
        if (bytes[pos] != '/' && Utf8::Decode(bytes, pos)) {
            out.append(bytes, start, pos - start);
        } else {
            // The byte at start came from run characters start * 3 to start * 3 + 2, so its own
            // escape is put back and only that byte is skipped: "%FF%41" yields "%FFA".
            out.append(run.substr(start * 3, 3));
            ++pos;
        }
    }
}
} // namespace

const WebDavProperty* WebDavResource::FindProperty(const XmlName& name) const
{
    for (const auto& property : Properties)
        if (property.Name == name) return &property;
    return nullptr;
}

std::string XmlInnerText(std::string_view innerXml)
{
    std::string text;
    for (std::size_t i = 0; i < innerXml.size();) {
        char c = innerXml[i];
        if (c == '<') {
            auto end = innerXml.find('>', i);
            // An unclosed '<' drops the rest of the input.
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else if (c == '&') {
            auto end = innerXml.find(';', i);
            // The entity is what lies between '&' and the next ';'; when it cannot be resolved the
            // '&' is kept and scanning resumes just after it, so "a & b" stays unchanged.
            if (end != std::string_view::npos && AppendEntity(text, innerXml.substr(i + 1, end - i - 1))) {
                i = end + 1;
            } else {
                text += c;
                ++i;
            }
        } else {
            text += c;
            ++i;
        }
    }
    return text;
}

} // namespace nm

namespace nm {

std::string LastSegmentName(std::string_view uri)
{
    // Trailing slashes are stripped, so a collection href "/a/b/" yields "b".
    while (!uri.empty() && uri.back() == '/')
        uri.remove_suffix(1);
    // With no '/' left, rfind gives npos and npos + 1 wraps to 0, so the whole string is the
    // segment.
    std::string_view segment = uri.substr(uri.rfind('/') + 1);
    std::string name;
    for (std::size_t i = 0; i < segment.size();) {
        std::size_t end = i;
        // Collects a run of consecutive well-formed escapes; a "%2" at the end or a "%G1" ends the
        // run and is copied character by character.
        while (end + 2 < segment.size() && segment[end] == '%' && HexValue(segment[end + 1]) >= 0 &&
               HexValue(segment[end + 2]) >= 0)
            end += 3;
        if (end > i) {
            AppendEscapedRun(name, segment.substr(i, end - i));
            i = end;
        } else {
            name += segment[i++];
        }
    }
    return name;
}

} // namespace nm
