#include "Platform/Json/JsonWriter.hpp"
#include "JsonLines.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/JsonNode.hpp"

#include <gtest/gtest.h>

using nm::JsonNode;
using nm::JsonWriter;

namespace {

// Writes text as a single top-level string and returns the result, which has no line breaks.
std::string Written(std::string_view text)
{
    JsonWriter writer;
    writer.String(text);
    return std::move(writer).Take();
}

} // namespace

TEST(JsonWriter, IndentsTwoBlanksPerLevelWithABlankAfterEachColon)
{
    JsonWriter writer;
    writer.StartObject();
    writer.PropertyName("a");
    writer.Integer(-1);
    writer.PropertyName("list");
    writer.StartArray();
    writer.String("x");
    writer.StartObject();
    writer.PropertyName("n");
    writer.Null();
    writer.EndObject();
    writer.StartArray();
    writer.EndArray();
    writer.EndArray();
    writer.PropertyName("empty");
    writer.StartObject();
    writer.EndObject();
    writer.EndObject();

    // Empty containers are written on one line as {} or [], and a comma follows every value except
    // the last in its container.
    EXPECT_EQ(std::move(writer).Take(), JsonLines({
                                            "{",
                                            R"(  "a": -1,)",
                                            R"(  "list": [)",
                                            R"(    "x",)",
                                            "    {",
                                            R"(      "n": null)",
                                            "    },",
                                            "    []",
                                            "  ],",
                                            R"(  "empty": {})",
                                            "}",
                                        }));
}

TEST(JsonWriter, EscapesAsTheContractsRequire)
{
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"plain text 0-9 /:;=?@[]^_{|}~", R"("plain text 0-9 /:;=?@[]^_{|}~")"},
        {"\xC3\xBC", R"("\u00FC")"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         R"("Gr\u00FC\u00DFe")"},
        {"'", R"("\u0027")"},
        {"\"", R"("\u0022")"},
        {"<b>&+`", R"("\u003Cb\u003E\u0026\u002B\u0060")"},
        {"C:\\Games\\UO", R"("C:\\Games\\UO")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001F\u007F")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xEF\xBF\xBF", R"("\uFFFF")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"", R"("")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.text), c.json) << c.text;
}

TEST(JsonWriter, EscapesMemberNamesLikeValues)
{
    JsonWriter writer;
    writer.StartObject();
    writer.PropertyName("it's \xC3\xBC");
    writer.Integer(1);
    writer.EndObject();
    EXPECT_EQ(std::move(writer).Take(), JsonLines({"{", R"(  "it\u0027s \u00FC": 1)", "}"}));
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8AndSaysWhere)
{
    try {
        // Byte offsets count from 0: 'o' and 'k' are bytes 0 and 1, so the lead byte without its
        // continuation is byte 2.
        Written("ok\xC3\x28");
        FAIL() << "accepted invalid UTF-8";
    } catch (const nm::JsonError& error) {
        EXPECT_NE(std::string(error.what()).find("byte 2"), std::string::npos) << error.what();
    }
    // Encoded surrogates and sequences cut off at the end are refused as well.
    EXPECT_THROW(Written("\xED\xA0\x80"), nm::JsonError);
    EXPECT_THROW(Written("\xF0\x9F\x98"), nm::JsonError);
}

TEST(JsonWriter, WritesAReadValueBackWithNumbersAsWritten)
{
    const JsonNode node = JsonNode::Parse(
        R"({"n":[1.50,1E3,-0.0,123456789012345678901234567890],"t":true,"f":false,"z":null,"s":"a'b","a":1,"a":2})");
    JsonWriter writer;
    writer.Node(node);
    EXPECT_EQ(std::move(writer).Take(), JsonLines({
                                            "{",
                                            R"(  "n": [)",
                                            "    1.50,",
                                            "    1E3,",
                                            "    -0.0,",
                                            "    123456789012345678901234567890",
                                            "  ],",
                                            R"(  "t": true,)",
                                            R"(  "f": false,)",
                                            R"(  "z": null,)",
                                            R"(  "s": "a\u0027b",)",
                                            R"(  "a": 1,)",
                                            R"(  "a": 2)",
                                            "}",
                                        }));
}

TEST(JsonWriter, WritesAScalarAtTheTopWithoutLineBreaks)
{
    JsonWriter writer;
    writer.Integer(42);
    // A top-level scalar is written without indentation or a trailing line break.
    EXPECT_EQ(std::move(writer).Take(), "42");
}
