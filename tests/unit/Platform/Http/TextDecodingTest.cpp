/*
 * Tests the text decoding helpers. CharsetOf reads the charset parameter from a Content-Type
 * value, and DecodeText turns bytes in a named or sniffed charset into UTF-8. The ReadAsString
 * methods of HttpResponse and HttpContent, and ReadJsonBodyAsText, use these helpers with the
 * message's own headers.
 */
#include "Platform/Http/TextDecoding.hpp"
#include "Platform/Http/HttpContent.hpp"
#include "Platform/Http/HttpResponse.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

TEST(TextDecodingTest, CharsetOfContentType)
{
    EXPECT_EQ(CharsetOf("application/json; charset=utf-8"), "utf-8");
    // The parameter name matches without regard to case, quotes around the value are removed, and
    // blanks around ';' and '=' are allowed. A Content-Type without a charset gives no value.
    EXPECT_EQ(CharsetOf("text/html;CHARSET=\"ISO-8859-1\""), "ISO-8859-1");
    EXPECT_EQ(CharsetOf("text/plain; format=flowed ; charset = windows-1252"), "windows-1252");
    EXPECT_EQ(CharsetOf("application/json"), std::nullopt);
    EXPECT_EQ(CharsetOf("text/plain; format=flowed"), std::nullopt);
}

struct DecodeCase {
    const char* Label;
    std::string Bytes;
    std::optional<std::string> Charset;
    std::string Expected;
};

class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, GivesUtf8)
{
    const auto& c = GetParam();
    EXPECT_EQ(DecodeText(c.Bytes, c.Charset), c.Expected);
}

// With no charset the bytes are taken as UTF-8, and a byte order mark is dropped in either case. A
// UTF-16 mark is recognized even without a charset and decides the byte order, while "utf-16"
// without a mark means little-endian. Bytes that cannot be decoded, such as an odd last byte in
// UTF-16 or a byte above 127 in us-ascii, become the replacement character instead of raising an
// error.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTextTest,
    testing::Values(DecodeCase{"utf8Default",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e",
                               std::nullopt,
                               "Gr\xC3\xBC\xC3\x9F"
                               "e"},
                    DecodeCase{"utf8BomDropped", "\xEF\xBB\xBF{}", std::nullopt, "{}"},
                    DecodeCase{"utf8BomDroppedUnderCharset", "\xEF\xBB\xBF{}", "UTF-8", "{}"},
                    DecodeCase{"latin1",
                               "Gr\xFC\xDF"
                               "e",
                               "ISO-8859-1",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e"},
                    DecodeCase{"windows1252Euro", "\x80", "windows-1252", "\xE2\x82\xAC"},
                    DecodeCase{"utf16LeBomWithoutCharset",
                               std::string("\xFF\xFE"
                                           "a\0\xE4\0",
                                           6),
                               std::nullopt, "a\xC3\xA4"},
                    DecodeCase{"utf16BeBomWithoutCharset", std::string("\xFE\xFF\0a\0\xE4", 6), std::nullopt,
                               "a\xC3\xA4"},
                    DecodeCase{"utf16WithoutBomIsLittleEndian", std::string("a\0\xE4\0", 4), "utf-16", "a\xC3\xA4"},
                    DecodeCase{"utf16BigEndianBom", std::string("\xFE\xFF\0a", 4), "utf-16", "a"},
                    DecodeCase{"truncatedEndReplaced", std::string("a\0b", 3), "utf-16le", "a\xEF\xBF\xBD"},
                    DecodeCase{"invalidAsciiByte", "a\xE4z", "us-ascii", "a\xEF\xBF\xBDz"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.Label); });

TEST(TextDecodingTest, UnknownCharsetNamesIt)
{
    try {
        DecodeText("x", std::string("no-such-charset"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The error is a runtime_error whose message contains the charset name in single quotes.
        EXPECT_NE(std::string(e.what()).find("'no-such-charset'"), std::string::npos) << e.what();
    }
}

TEST(TextDecodingTest, ResponseAndContentReadByTheirContentType)
{
    HttpResponse response{.Body = "\xE4"};
    // Without a Content-Type the body comes back byte for byte. Once the header names a charset,
    // the same byte is converted, and the header name matches in any case. "latin1" is accepted as
    // a charset name as well.
    EXPECT_EQ(response.ReadAsString(), "\xE4");
    response.Headers.Set("content-type", "text/plain; charset=iso-8859-1");
    EXPECT_EQ(response.ReadAsString(), "\xC3\xA4");

    HttpContent content = HttpContent::Bytes("\xE4");
    content.Headers().Set("Content-Type", "text/xml; charset=latin1");
    EXPECT_EQ(content.ReadAsString(), "\xC3\xA4");
}

TEST(TextDecodingTest, JsonInACharsetThePlatformDoesNotKnowIsReadAsWithoutOne)
{
    HttpHeaders headers;
    headers.Set("Content-Type", "application/json; charset=x-bogus-42");
    // For JSON, a charset the platform does not know is ignored instead of raising the error
    // above. The body is read as if no charset were given, so a UTF-16 mark is still dropped, and
    // a known charset is still applied.
    EXPECT_EQ(ReadJsonBodyAsText("{\"name\":\"J\xC3\xB6rg\"}", headers), "{\"name\":\"J\xC3\xB6rg\"}");
    EXPECT_EQ(ReadJsonBodyAsText(std::string("\xFF\xFE{\0}\0", 6), headers), "{}");
    headers.Set("Content-Type", "application/json; charset=ISO-8859-1");
    EXPECT_EQ(ReadJsonBodyAsText("\"\xFC\"", headers), "\"\xC3\xBC\"");
}

} // namespace
} // namespace nm
