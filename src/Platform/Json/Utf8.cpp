/*
 * Decodes one UTF-8 sequence at a time from its lead byte and continuation bytes. MakeValid uses
 * that decoding to repair text one byte at a time.
 */
#include "Platform/Json/Utf8.hpp"

namespace nm::Utf8 {

std::optional<char32_t> Decode(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // An ASCII byte is its own code point.
    if (lead < 0x80) return text[pos++];

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails here without reading past it.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The lower bound refuses overlong forms: C0 80 decodes to 0, which is below 0x80. Leads F5 to
    // F7 produce values above 0x10FFFF.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += length;
    return cp;
}

std::string MakeValid(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (Decode(text, pos)) {
            valid.append(text, start, pos - start);
        } else {
            // Only the failing byte is replaced, and decoding resumes at the next one. So E2 82
            // followed by 'A' yields two U+FFFD and then 'A'.
            valid += "\xEF\xBF\xBD";
            ++pos;
        }
    }
    return valid;
}

} // namespace nm::Utf8
