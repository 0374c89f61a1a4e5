/*
 * Tests how HttpContent's factories build bodies and their Content-Type headers.
 */
#include "Platform/Http/HttpContent.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

TEST(HttpContentTest, FormFieldsAreEncodedInOrder)
{
    auto content = HttpContent::FormUrlEncoded(
        {{"token", "a b+c&d=e"}, {"token_type_hint", "access_token"}, {"client id", "\xC3\xA4~*"}, {"empty", ""}});
    // Fields keep their order. Spaces become '+', while '+', '&', '=' and '*' are percent-encoded
    // and '~' stays as it is. Each byte of a multi-byte character is encoded with upper-case hex,
    // and an empty value still gives "empty=".
    EXPECT_EQ(content.Data(), "token=a+b%2Bc%26d%3De&token_type_hint=access_token&client+id=%C3%A4~%2A&empty=");
    EXPECT_EQ(content.Headers().Get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(content.KindName(), "FormUrlEncodedContent");
}

TEST(HttpContentTest, TextCarriesUtf8CharsetAndBytesNoContentType)
{
    auto json = HttpContent::Text("{\"a\":1}", "application/json");
    EXPECT_EQ(json.Headers().Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json.ReadAsString(), "{\"a\":1}");
    EXPECT_EQ(HttpContent::Text("x").Headers().Get("Content-Type"), "text/plain; charset=utf-8");

    auto raw = HttpContent::Bytes(std::string("\0\x01", 2));
    // Raw bytes get no Content-Type at all, and an embedded zero byte is kept.
    EXPECT_TRUE(raw.Headers().Empty());
    EXPECT_EQ(raw.Data().size(), 2u);
}

} // namespace
} // namespace nm
