/*
 * Turns HTTP body bytes into UTF-8 text. CharsetOf pulls the charset parameter from a Content-Type
 * value. TryDecodeText picks an encoding from that parameter or from a byte-order mark, passes
 * UTF-8 through and hands other charsets to iconv in Convert. DecodeText throws when iconv does
 * not know the charset, while ReadJsonBodyAsText then decodes as if no charset were given.
 */
#include "Platform/Http/TextDecoding.hpp"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>

namespace nm {

namespace {
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";
constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string_view Trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Nothing when the platform does not know the charset.
std::optional<std::string> Convert(std::string_view bytes, const std::string& charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, IconvCloser> guard(cd);

    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    // iconv writes at most 4096 bytes per call; E2BIG only means the buffer filled, so that output
    // is appended and the loop continues with the remaining input.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int error = rc == static_cast<size_t>(-1) ? errno : 0;
        out.append(buffer, outPtr);
        if (error == 0 || error == E2BIG) continue;
        out += replacementChar;
        if (error == EINVAL) break; // truncated sequence at the end
        // After an invalid sequence (EILSEQ), one input byte is skipped, so each failed call
        // consumes one byte and adds one U+FFFD.
        ++in;
        --inLeft;
    }
    return out;
}

std::optional<std::string> CharsetOfBody(const HttpHeaders& headers)
{
    const std::optional<std::string> contentType = headers.Get("Content-Type");
    return contentType ? CharsetOf(*contentType) : std::nullopt;
}

// DecodeText, nothing for a charset the platform does not know.
std::optional<std::string> TryDecodeText(std::string_view bytes, const std::optional<std::string>& charset)
{
    std::string name = charset ? Lower(*charset) : std::string();
    // An absent or empty charset lets a UTF-16 byte-order mark choose the byte order; anything
    // else is read as UTF-8.
    if (name.empty()) {
        if (bytes.starts_with(utf16LeBom))
            name = "utf-16le";
        else if (bytes.starts_with(utf16BeBom))
            name = "utf-16be";
        else
            name = "utf-8";
    }
    if (name == "utf-8" || name == "utf8") {
        if (bytes.starts_with(utf8Bom)) bytes.remove_prefix(utf8Bom.size());
        // UTF-8 bytes are returned as they are, with only a leading byte-order mark dropped; they
        // are neither checked nor replaced.
        return std::string(bytes);
    }
    // A charset that gives no byte order takes it from the mark, and little-endian when there is
    // none.
    if (name == "utf-16" || name == "unicode") name = bytes.starts_with(utf16BeBom) ? "utf-16be" : "utf-16le";
    if ((name == "utf-16le" && bytes.starts_with(utf16LeBom)) || (name == "utf-16be" && bytes.starts_with(utf16BeBom)))
        bytes.remove_prefix(2);
    return Convert(bytes, name);
}
} // namespace

std::optional<std::string> CharsetOf(std::string_view contentType)
{
    size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        size_t next = contentType.find(';', pos + 1);
        std::string_view param = contentType.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        size_t eq = param.find('=');
        // Parameters are taken between semicolons, and the first whose trimmed name is charset in
        // any case wins: text/html; Charset = "UTF-8" gives UTF-8.
        if (eq != std::string_view::npos && Lower(Trim(param.substr(0, eq))) == "charset") {
            std::string_view value = Trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        pos = next;
    }
    return std::nullopt;
}

std::string DecodeText(std::string_view bytes, const std::optional<std::string>& charset)
{
    if (std::optional<std::string> text = TryDecodeText(bytes, charset)) return *std::move(text);
    throw std::runtime_error("The character set '" + Lower(*charset) + "' of the content is not supported");
}

std::string ReadBodyAsText(std::string_view bytes, const HttpHeaders& headers)
{
    return DecodeText(bytes, CharsetOfBody(headers));
}

std::string ReadJsonBodyAsText(std::string_view bytes, const HttpHeaders& headers)
{
    if (std::optional<std::string> text = TryDecodeText(bytes, CharsetOfBody(headers))) return *std::move(text);
    // The charset was unknown, so decoding proceeds as if none were given, letting a byte-order
    // mark or UTF-8 decide.
    return DecodeText(bytes, std::nullopt);
}

} // namespace nm
