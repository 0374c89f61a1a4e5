/*
 * Tests the strict JSON parser behind JsonNode. It covers repeated object members kept in order,
 * every value kind, the split between integer and non-integer number tokens, and a nesting limit
 * of 64 containers. It also covers refusal of anything beyond standard JSON, UTF-8 validation, and
 * error messages that give a location. Two helpers build deeply nested input and capture the
 * message of the JsonError that Parse must throw. A parse that succeeds where an error was
 * expected is recorded as a test failure.
 */
#include "Platform/Json/JsonNode.hpp"
#include "Platform/Errors.hpp"

#include <gtest/gtest.h>

#include <string>

using nm::JsonError;
using nm::JsonNode;

namespace {

// Wraps inner in depth opening and closing brackets; each bracket is one nesting level. For
// example, Nested(2, "1") is "[[1]]".
std::string Nested(int depth, std::string_view inner = "")
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Returns the JsonError message for json. When the parse succeeds, it records a failure and
// returns an empty string, so a later find on the result fails too.
std::string ParseError(std::string_view json)
{
    try {
        JsonNode::Parse(json);
    } catch (const JsonError& error) {
        return error.what();
    }
    ADD_FAILURE() << "accepted: " << json;
    return {};
}

} // namespace

TEST(JsonNodeParse, KeepsEveryRepeatedMemberInDocumentOrder)
{
    // Parse keeps every member as written, without merging names that repeat or differ only by
    // case.
    const JsonNode node = JsonNode::Parse(R"({"a": 1, "A": "two", "b": {}, "a": [3]})");
    ASSERT_EQ(node.GetKind(), JsonNode::Kind::Object);
    ASSERT_EQ(node.Members().size(), 4u);
    EXPECT_EQ(node.Members()[0].Name, "a");
    // Numbers are kept as their source text, read back through NumberText.
    EXPECT_EQ(node.Members()[0].Value.NumberText(), "1");
    EXPECT_EQ(node.Members()[1].Name, "A");
    EXPECT_EQ(node.Members()[1].Value.AsString(), "two");
    EXPECT_EQ(node.Members()[2].Value.GetKind(), JsonNode::Kind::Object);
    EXPECT_EQ(node.Members()[3].Name, "a");
    ASSERT_EQ(node.Members()[3].Value.Elements().size(), 1u);
    EXPECT_EQ(node.Members()[3].Value.Elements()[0].NumberText(), "3");
}

TEST(JsonNodeParse, ReadsEveryKindInsideArrays)
{
    const JsonNode node = JsonNode::Parse(R"([null, true, false, "x\u00fc\n", -2, {"k": [[]]}])");
    const auto& e = node.Elements();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_TRUE(e[0].IsNull());
    EXPECT_TRUE(e[1].AsBoolean());
    EXPECT_EQ(e[2].GetKind(), JsonNode::Kind::Boolean);
    EXPECT_FALSE(e[2].AsBoolean());
    EXPECT_EQ(e[3].AsString(), "x\xC3\xBC\n");
    EXPECT_EQ(e[4].NumberText(), "-2");
    EXPECT_EQ(e[5].Members()[0].Value.Elements()[0].GetKind(), JsonNode::Kind::Array);
}

TEST(JsonNodeParse, TellsIntegerTokensFromFractionsAndExponents)
{
    struct Case {
        std::string_view json;
        std::string_view text;
        bool integer;
    };
    // Any token without a fraction or exponent counts as an integer, however large. The last two
    // integer rows exceed 64-bit range and are still kept exactly as text. A '.0' or an exponent
    // makes a token non-integer even when its value is whole.
    const Case cases[] = {
        {"0", "0", true},
        {"-17", "-17", true},
        {"9223372036854775807", "9223372036854775807", true},
        {"18446744073709551615", "18446744073709551615", true},
        {"123456789012345678901234567890", "123456789012345678901234567890", true},
        {"-123456789012345678901234567890", "-123456789012345678901234567890", true},
        {"1.0", "1.0", false},
        {"12.5", "12.5", false},
        {"1e3", "1e3", false},
        {"1E+3", "1E+3", false},
        {"-2.5e-7", "-2.5e-7", false},
    };
    for (const Case& c : cases) {
        const JsonNode node = JsonNode::Parse(c.json);
        EXPECT_EQ(node.GetKind(), JsonNode::Kind::Number) << c.json;
        EXPECT_EQ(node.NumberText(), c.text) << c.json;
        EXPECT_EQ(node.IsIntegerNumber(), c.integer) << c.json;
    }
}

TEST(JsonNodeParse, AllowsSixtyFourLevelsOfNestingAndRefusesTheSixtyFifth)
{
    // Depth counts containers of either kind. 64 nested arrays parse, and so does an object
    // holding 63 arrays, which is again 64 levels.
    EXPECT_NO_THROW(JsonNode::Parse(Nested(64)));
    EXPECT_NO_THROW(JsonNode::Parse("{\"a\":" + Nested(63, "1") + "}"));
    EXPECT_NE(ParseError(Nested(65)).find("deeper than 64 levels"), std::string::npos);

    // The message names the container in which the 65th level would open.
    const std::string mixed = "{\"a\":[{\"b\":" + Nested(62, "{}") + "}]}";
    // Levels here are the outer object, array a, object a[0], then 62 arrays, reaching 65. The
    // check looks only for the path's prefix in the message.
    const std::string error = ParseError(mixed);
    EXPECT_NE(error.find("deeper than 64 levels"), std::string::npos) << error;
    EXPECT_NE(error.find("$.a[0].b[0]"), std::string::npos) << error;

    // Scalars do not count as a level.
    EXPECT_NO_THROW(JsonNode::Parse(Nested(64, "\"deep\"")));
}

TEST(JsonNodeParse, RefusesWhatIsNotExactlyOneJsonValue)
{
    // Each entry breaks standard JSON in one way. They cover empty or blank input, comments,
    // trailing commas, more than one top-level value, single quotes or bare names, and misspelled
    // or non-JSON literals. They also cover leading zeros or signs, hexadecimal, an unescaped
    // control character, an unterminated string and an unknown escape.
    const std::string_view refused[] = {
        "",
        "   ",
        "{\"a\": 1 /* note */}",
        "// note\n{}",
        "# note\n{}",
        "[1, 2,]",
        "{\"a\": 1,}",
        "{} {}",
        "1 2",
        "null null",
        "{'a': 1}",
        "{a: 1}",
        "nul",
        "True",
        "NaN",
        "01",
        "+1",
        ".5",
        "0x10",
        "\"tab\there\"",
        "\"unterminated",
        "\"\\x41\"",
    };
    for (std::string_view json : refused) {
        EXPECT_THROW(JsonNode::Parse(json), JsonError) << json;
    }
}

TEST(JsonNodeParse, RefusesTextThatIsNotUtf8)
{
    const std::string_view refused[] = {
        "\"\xC3\x28\"",         // a lead byte without its continuation
        "\"\xC0\xAF\"",         // overlong form of '/'
        "\"\xED\xA0\x80\"",     // an encoded surrogate
        "\"\xF4\x90\x80\x80\"", // beyond U+10FFFF
        "\"\xFF\"",
        "\"\\uD800\"",        // a lone escaped high surrogate
        "\"\\uDC00x\"",       // a lone escaped low surrogate
        "{\"\xE9t\xE9\": 1}", // Latin-1 in a name
    };
    for (std::string_view json : refused) {
        EXPECT_THROW(JsonNode::Parse(json), JsonError) << json;
    }
}

TEST(JsonNodeParse, AcceptsWhiteSpaceAroundTheValueAndALeadingByteOrderMark)
{
    // Space, tab, CR and LF around the single value are skipped.
    EXPECT_EQ(JsonNode::Parse(" \t\r\n {\"a\": 1} \n\t").Members().size(), 1u);
    EXPECT_EQ(JsonNode::Parse("\xEF\xBB\xBF[1]").Elements().size(), 1u);
    // The byte order mark is accepted only as the very first bytes; after white space it is an
    // error.
    EXPECT_THROW(JsonNode::Parse(" \xEF\xBB\xBF[1]"), JsonError);
}

TEST(JsonNodeParse, JoinsEscapedSurrogatePairs)
{
    // A high surrogate escape followed by a low one combines into one four-byte UTF-8 character.
    EXPECT_EQ(JsonNode::Parse(R"("\uD83D\uDE00")").AsString(), "\xF0\x9F\x98\x80");
}

TEST(JsonNodeParse, SyntaxErrorsSayWhereTheyHappened)
{
    const std::string error = ParseError("{\n  \"a\": [1,]\n}");
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}
