/*
 * Encodes and decodes base64url without padding by moving bits through a small accumulator.
 * Encoding emits one 6-bit index per full group, and decoding emits one byte per 8 collected bits.
 * ValueOf is the inverse of alphabet.
 */
#include "Platform/Crypto/Base64Url.hpp"

#include "Platform/Errors.hpp"

#include <cstdint>

namespace nm {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

} // namespace

std::string Base64UrlEncode(std::string_view bytes)
{
    std::string text;
    // (n*4+2)/3 rounds 4n/3 up. For example, 1 byte gives 2 characters and 3 bytes give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        // At most 5 bits are left over before the next byte is added, so count never exceeds 13.
        // Older bits above count remain in bits but are masked off.
        while (count >= 6) {
            count -= 6;
            text.push_back(alphabet[(bits >> count) & 0x3f]);
        }
    }
    // The last 2 or 4 bits are padded on the right with zeros. For example, byte 0xFF gives index
    // 63, then 0b11 shifted left by 4, which is index 48.
    if (count > 0) text.push_back(alphabet[(bits << (6 - count)) & 0x3f]);
    return text;
}

std::string Base64UrlDecode(std::string_view text)
{
    // One character carries only 6 bits, less than a byte, so a length of 4k+1 cannot come from
    // any input. Lengths 4k+2 and 4k+3 decode to 1 or 2 trailing bytes.
    if (text.size() % 4 == 1) {
        throw FormatError("base64url text of impossible length " + std::to_string(text.size()));
    }
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = ValueOf(text[i]);
        if (value < 0) {
            throw FormatError("character '" + std::string(1, text[i]) + "' at position " + std::to_string(i) +
                              " is not base64url");
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        // Only one byte can complete per 6-bit character. Leftover bits at the end (2 or 4) are
        // dropped without being checked. For example, index 63 then index 48 gives 12 bits, emits
        // 0xFF and discards 4 bits.
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return bytes;
}

} // namespace nm
