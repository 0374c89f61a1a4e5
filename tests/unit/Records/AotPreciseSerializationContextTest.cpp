/*
 * Tests for the precise serialization context and its two records: the message record exchanged
 * with the window, and the launcher configuration. Every test goes through the shared Default()
 * instance via Contract(). Reading tests are tables of JSON texts. Each text must either decode to
 * the listed field values or throw a JsonError whose text contains a given fragment. Writing tests
 * compare Serialize output with JsonLines of the expected two-space indented lines. Round-trip
 * tests then feed that output back to the reader, so the writer's escaping and the reader's rules
 * must agree.
 */
#include "Web/AotPreciseSerializationContext.hpp"
#include "../Platform/Json/JsonLines.hpp"
#include "Platform/Errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nm;
using Type = PhotinoMessage::PhotinoMessageType;

namespace {

// Every test reads and writes through the one instance returned by Default(), so the rules checked
// are those of that shared context.
const AotPreciseSerializationContext& Contract()
{
    return AotPreciseSerializationContext::Default();
}

// Wraps inner in depth opening and depth closing brackets; Nested(2, "") gives "[[]]". Placed as a
// property value inside the top-level object, Nested(63, "") reaches 64 levels and Nested(64, "")
// reaches 65.
std::string Nested(int depth, std::string_view inner)
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// One readable input and the field values expected after decoding; an empty optional means the
// field must come back absent.
struct Accepted {
    std::string name;
    std::string json;
    // May hold a number that names no enumerator, because the reader accepts any 32-bit type
    // number.
    Type type;
    std::optional<std::int32_t> value;
    std::optional<std::int32_t> nextValue;
    std::optional<std::string> message;
};

// One input that the reader must refuse by throwing a JsonError.
struct Refused {
    std::string name;
    std::string json;
    std::string reason; // a part of the error text
};

} // namespace

TEST(PreciseContractMessage, ReadsAcceptedTexts)
{
    // Property names match in any letter case. The type takes a case-insensitive member name or
    // any 32-bit number, even one naming no member. Missing properties keep READY and absent
    // values. When a name repeats in any case, the last occurrence wins, including a later null
    // that clears an earlier string.
    const Accepted cases[] = {
        {"lower-case names", R"({"messagetype":"MOVEWINDOW","value":-5,"nextvalue":12})", Type::MOVEWINDOW, -5, 12, {}},
        {"upper-case names", R"({"MESSAGETYPE":"START","VALUE":1})", Type::START, 1, {}, {}},
        {"type in lower case", R"({"MessageType":"login"})", Type::LOGIN, {}, {}, {}},
        {"type in mixed case", R"({"MessageType":"CurrentFile"})", Type::CURRENTFILE, {}, {}, {}},
        {"type as number", R"({"MessageType":2})", Type::LOGIN, {}, {}, {}},
        {"type number naming no member", R"({"MessageType":42})", static_cast<Type>(42), {}, {}, {}},
        {"negative type number", R"({"MessageType":-1})", static_cast<Type>(-1), {}, {}, {}},
        {"empty object", "{}", Type::READY, {}, {}, {}},
        {"explicit nulls",
         R"({"MessageType":"EXIT","Value":null,"NextValue":null,"Message":null})",
         Type::EXIT,
         {},
         {},
         {}},
        {"32-bit limits",
         R"({"Value":2147483647,"NextValue":-2147483648})",
         Type::READY,
         2147483647,
         std::numeric_limits<std::int32_t>::min(),
         {}},
        {"later duplicate wins", R"({"Value":1,"Value":2})", Type::READY, 2, {}, {}},
        {"later duplicate in other case wins",
         R"({"Value":1,"VALUE":3,"messageType":"EXIT","MessageType":"START"})",
         Type::START,
         3,
         {},
         {}},
        {"later null wins", R"({"Message":"a","message":null})", Type::READY, {}, {}, {}},
        {"white space around",
         " \r\n\t{ \"MessageType\" : \"READY\" , \"Message\" : \"\" }\n ",
         Type::READY,
         {},
         {},
         ""},
        {"escaped text",
         R"({"Message":"Gr\u00fc\u00DFe \"x\" \ud83d\ude00\n"})",
         Type::READY,
         {},
         {},
         "Gr\xC3\xBC\xC3\x9F"
         "e \"x\" \xF0\x9F\x98\x80\n"},
    };
    // SCOPED_TRACE labels each failure with the case name, so a failing row of the table can be
    // told apart from the others.
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PhotinoMessage> message = Contract().DeserializePhotinoMessage(c.json);
        // ASSERT_TRUE leaves the whole test on the first case that yields no message, because the
        // field checks below would dereference an empty optional.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->MessageType, c.type);
        EXPECT_EQ(message->Value, c.value);
        EXPECT_EQ(message->NextValue, c.nextValue);
        EXPECT_EQ(message->Message, c.message);
    }
}

TEST(PreciseContractMessage, RefusesWhatTheRulesReject)
{
    // Type names are neither trimmed nor parsed as numbers, and value numbers must be integers
    // without fraction or exponent that fit 32 bits. Undeclared names are refused even when they
    // hold null. Comments, trailing commas, extra top-level values, single quotes and invalid
    // UTF-8 are all invalid JSON. Depth counts the outer object, so Nested(63) still reaches the
    // string check while Nested(64) fails on depth.
    const Refused cases[] = {
        {"blank inside the type name", R"({"MessageType":"LOG IN"})", "'LOG IN' names no message type"},
        {"blank after the type name", R"({"MessageType":"LOGIN "})", "names no message type"},
        {"unknown type name", R"({"MessageType":"LOGOUT"})", "'LOGOUT' names no message type"},
        {"empty type name", R"({"MessageType":""})", "names no message type"},
        {"type number in a string", R"({"MessageType":"2"})", "names no message type"},
        {"type null", R"({"MessageType":null})", "$.MessageType: expected a message type name or number, found null"},
        {"type boolean", R"({"MessageType":true})", "found a boolean"},
        {"type fraction", R"({"MessageType":2.0})", "found a number 2.0"},
        {"type exponent", R"({"MessageType":2e0})", "found a number 2e0"},
        {"type beyond 32 bits", R"({"MessageType":2147483648})", "found a number 2147483648"},
        {"value in a string", R"({"MessageType":"START","Value":"1"})", "$.Value: expected an integer"},
        {"value fraction", R"({"Value":1.5})", "found a number 1.5"},
        {"value exponent", R"({"Value":1e2})", "found a number 1e2"},
        {"value above 32 bits", R"({"Value":2147483648})", "found a number 2147483648"},
        {"value below 32 bits", R"({"NextValue":-2147483649})", "found a number -2147483649"},
        {"value far out of range", R"({"Value":123456789012345678901234567890})", "expected an integer"},
        {"value boolean", R"({"Value":true})", "found a boolean"},
        {"value object", R"({"Value":{}})", "found an object"},
        {"message number", R"({"Message":5})", "$.Message: expected a string, found a number 5"},
        {"message array", R"({"Message":["x"]})", "found an array"},
        {"undeclared property", R"({"MessageType":"READY","Extra":1})", "'Extra' is not declared by PhotinoMessage"},
        {"undeclared property holding null", R"({"extra":null})", "'extra' is not declared"},
        {"comment", R"({"Value":1 /* one */})", "Invalid JSON"},
        {"line comment", "{\"Value\":1 // one\n}", "Invalid JSON"},
        {"trailing comma in object", R"({"Value":1,})", "Invalid JSON"},
        {"trailing comma in array", R"({"Message":[1,]})", "Invalid JSON"},
        {"not JSON", "Starte Login Flow", "Invalid JSON"},
        {"empty text", "", "Invalid JSON"},
        {"two values", R"({} {})", "Invalid JSON"},
        {"null after a value", R"({} null)", "Invalid JSON"},
        {"single quotes", R"({'Value':1})", "Invalid JSON"},
        {"array at the top", "[]", "$: expected an object for PhotinoMessage, found an array"},
        {"string at the top", R"("READY")", "found a string"},
        {"number at the top", "3", "found a number 3"},
        {"64 levels inside the object", R"({"Message":)" + Nested(63, "") + "}", "$.Message: expected a string"},
        {"65 levels", R"({"Message":)" + Nested(64, "") + "}", "deeper than 64 levels"},
        {"invalid UTF-8", "{\"Message\":\"\xC3\x28\"}", "Invalid JSON"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that reads without throwing is recorded by ADD_FAILURE; an exception other than
        // JsonError is not caught here and fails the whole test.
        try {
            Contract().DeserializePhotinoMessage(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const JsonError& error) {
            // The reason is searched as a substring, so only its fragment must appear and the rest
            // of the error text may vary.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// The bare null literal, even with surrounding white space, gives an empty optional instead of a
// record or an exception.
TEST(PreciseContractMessage, TheNullLiteralGivesNoMessage)
{
    EXPECT_EQ(Contract().DeserializePhotinoMessage("null"), std::nullopt);
    EXPECT_EQ(Contract().DeserializePhotinoMessage(" null\n"), std::nullopt);
}

// Every member is written in declaration order, one per line with two-space indentation, and
// absent optionals are written as null rather than left out.
TEST(PreciseContractMessage, WritesAStatusLineAsSixIndentedLines)
{
    EXPECT_EQ(Contract().Serialize(PhotinoMessage(Type::MESSAGE, std::nullopt, "Starte Login Flow")),
              JsonLines({
                  "{",
                  R"(  "MessageType": "MESSAGE",)",
                  R"(  "Value": null,)",
                  R"(  "NextValue": null,)",
                  R"(  "Message": "Starte Login Flow")",
                  "}",
              }));
}

// Enumerators are written by name, while a type value naming no member is written as a bare
// number, the form the reader also accepts.
TEST(PreciseContractMessage, WritesNumbersAndTypesThatNameNoMember)
{
    // The three-argument constructor leaves NextValue absent, so it is set afterwards to have a
    // number written for it.
    PhotinoMessage move(Type::MOVEWINDOW, -5, std::nullopt);
    move.NextValue = 12;
    EXPECT_EQ(Contract().Serialize(move), JsonLines({
                                              "{",
                                              R"(  "MessageType": "MOVEWINDOW",)",
                                              R"(  "Value": -5,)",
                                              R"(  "NextValue": 12,)",
                                              R"(  "Message": null)",
                                              "}",
                                          }));
    EXPECT_EQ(Contract().Serialize(PhotinoMessage(static_cast<Type>(42), 1, "")),
              JsonLines({"{", R"(  "MessageType": 42,)", R"(  "Value": 1,)", R"(  "NextValue": null,)",
                         R"(  "Message": "")", "}"}));
}

TEST(PreciseContractMessage, EscapesTheMessageText)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         R"(Gr\u00FC\u00DFe)"},
        {"Fehler beim Aufruf des Forums: it's", R"(Fehler beim Aufruf des Forums: it\u0027s)"},
        {"<p>a & b + `c` \"d\"</p>", R"(\u003Cp\u003Ea \u0026 b \u002B \u0060c\u0060 \u0022d\u0022\u003C/p\u003E)"},
        {"\xF0\x9F\x8E\xAE", R"(\uD83C\uDFAE)"},
        {"C:\\UO\tx\r\ny\b\f", R"(C:\\UO\tx\r\ny\b\f)"},
        {std::string("\x01\x1F\x7F", 3), R"(\u0001\u001F\u007F)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Contract().Serialize(PhotinoMessage(Type::MESSAGE, std::nullopt, c.text)),
                  JsonLines({"{", R"(  "MessageType": "MESSAGE",)", R"(  "Value": null,)", R"(  "NextValue": null,)",
                             "  \"Message\": \"" + c.json + "\"", "}"}));
    }
}

// Covers the default record, non-ASCII and four-byte characters, backslashes and an empty message.
// It also covers a type number naming no member with both 32-bit extremes, so every escape the
// writer adds must be undone by the reader.
TEST(PreciseContractMessage, ReadsBackWhatItWrote)
{
    std::vector<PhotinoMessage> messages = {
        PhotinoMessage(),
        PhotinoMessage(Type::MESSAGE, std::nullopt, "Starte Login Flow"),
        PhotinoMessage(Type::FILECOUNT, 1234, std::nullopt),
        PhotinoMessage(Type::CURRENTFILE, 1, "Data\\Client\\art\xC3\xA4.mul"),
        PhotinoMessage(Type::FORUMMESSAGE, std::nullopt, "<p>It's \xE2\x80\x9Cnew\xE2\x80\x9D \xF0\x9F\x98\x80</p>"),
        PhotinoMessage(static_cast<Type>(-7), std::numeric_limits<std::int32_t>::min(), ""),
    };
    // Set after construction because the constructor takes no NextValue, giving the last record
    // INT32_MIN in Value and INT32_MAX in NextValue.
    messages.back().NextValue = std::numeric_limits<std::int32_t>::max();
    for (const PhotinoMessage& written : messages) {
        const std::string json = Contract().Serialize(written);
        const std::optional<PhotinoMessage> read = Contract().DeserializePhotinoMessage(json);
        ASSERT_TRUE(read) << json;
        EXPECT_EQ(read->MessageType, written.MessageType) << json;
        EXPECT_EQ(read->Value, written.Value) << json;
        EXPECT_EQ(read->NextValue, written.NextValue) << json;
        EXPECT_EQ(read->Message, written.Message) << json;
    }
}

// The text is 10485760 bytes with an apostrophe at every multiple of 1000, which is 10486
// apostrophes. Each must be escaped on writing and restored on reading, and the whole text must
// come back unchanged.
TEST(PreciseContractMessage, ReadsAndWritesATenMegabyteTextInOnePass)
{
    std::string text(10 * 1024 * 1024, 'a');
    for (std::size_t i = 0; i < text.size(); i += 1000)
        text[i] = '\'';
    const std::string json = Contract().Serialize(PhotinoMessage(Type::MESSAGE, std::nullopt, text));
    EXPECT_NE(json.find("a\\u0027a"), std::string::npos);
    const std::optional<PhotinoMessage> read = Contract().DeserializePhotinoMessage(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Message, text);
}

// Enumerators give their name and other values their decimal number, with a minus sign for
// negatives; 11 is expected to name no member here.
TEST(PhotinoMessageTypeName, GivesTheMemberNameOrTheNumber)
{
    EXPECT_EQ(PhotinoMessage::TypeName(Type::READY), "READY");
    EXPECT_EQ(PhotinoMessage::TypeName(Type::FORUMMESSAGE), "FORUMMESSAGE");
    EXPECT_EQ(PhotinoMessage::TypeName(Type::EXIT), "EXIT");
    EXPECT_EQ(PhotinoMessage::TypeName(static_cast<Type>(11)), "11");
    EXPECT_EQ(PhotinoMessage::TypeName(static_cast<Type>(-1)), "-1");
}

// A default record has type READY and all three optionals absent, and the three-argument
// constructor fills Value and Message but not NextValue.
TEST(PhotinoMessageRecord, StartsAsReadyAndTheShortConstructorLeavesNextValueAbsent)
{
    const PhotinoMessage ready;
    EXPECT_EQ(ready.MessageType, Type::READY);
    EXPECT_FALSE(ready.Value || ready.NextValue || ready.Message);
    const PhotinoMessage start(Type::START, 2, "x");
    EXPECT_EQ(start.Value, 2);
    EXPECT_EQ(start.NextValue, std::nullopt);
    EXPECT_EQ(start.Message, "x");
}

namespace {

// The expected default paths start with "." and the platform's preferred separator, so the same
// checks hold on Windows and POSIX.
const std::string Dot = std::string(".") + static_cast<char>(std::filesystem::path::preferred_separator);
const std::string Sep(1, static_cast<char>(std::filesystem::path::preferred_separator));

} // namespace

// The exact written text is compared only when _WIN32 is not defined, where the separator is '/'
// and the expected lines need no doubled backslashes.
TEST(PreciseContractConfig, DefaultsAreRelativePathsJoinedByThePlatformSeparator)
{
    const LauncherConfig config;
    EXPECT_EQ(config.ClassicUOLauncherPath, Dot + "Nebelmoor");
    EXPECT_EQ(config.UltimaOnlinePath, Dot + "Nebelmoor" + Sep + "client");
#ifndef _WIN32
    EXPECT_EQ(Contract().Serialize(config), JsonLines({
                                                "{",
                                                R"(  "ClassicUOLauncherPath": "./Nebelmoor",)",
                                                R"(  "UltimaOnlinePath": "./Nebelmoor/client")",
                                                "}",
                                            }));
#endif
}

// Backslashes are written doubled, and a path set to nullopt is written as null rather than
// dropped.
TEST(PreciseContractConfig, WritesBackslashesDoubledAndAbsentPathsAsNull)
{
    LauncherConfig config;
    config.ClassicUOLauncherPath = "C:\\Spiele\\Nebelmoor";
    config.UltimaOnlinePath = std::nullopt;
    EXPECT_EQ(Contract().Serialize(config), JsonLines({
                                                "{",
                                                R"(  "ClassicUOLauncherPath": "C:\\Spiele\\Nebelmoor",)",
                                                R"(  "UltimaOnlinePath": null)",
                                                "}",
                                            }));
}

// Missing properties keep the defaults of a default-constructed config, so only listed paths
// change. An explicit null clears a path, names match in any letter case, and a leading UTF-8
// byte-order mark is skipped before the object.
TEST(PreciseContractConfig, ReadsFromTheDefaultsAndRefusesUndeclaredProperties)
{
    const std::string defaultCuo = Dot + "Nebelmoor";
    const std::string defaultUo = Dot + "Nebelmoor" + Sep + "client";
    struct Case {
        std::string name;
        std::string json;
        std::optional<std::string> cuo;
        std::optional<std::string> uo;
    };
    const Case cases[] = {
        {"only the client folder", R"({"UltimaOnlinePath":"/games/uo"})", defaultCuo, "/games/uo"},
        {"empty object", "{}", defaultCuo, defaultUo},
        {"lower-case names", R"({"classicuolauncherpath":"a","ultimaonlinepath":"b"})", "a", "b"},
        {"null paths", R"({"ClassicUOLauncherPath":null,"UltimaOnlinePath":null})", std::nullopt, std::nullopt},
        {"escaped backslashes", R"({"ClassicUOLauncherPath":"C:\\Spiele\\Nebelmoor"})", "C:\\Spiele\\Nebelmoor",
         defaultUo},
        {"byte-order mark", "\xEF\xBB\xBF{\"UltimaOnlinePath\":\"..\"}", defaultCuo, ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LauncherConfig> config = Contract().DeserializeLauncherConfig(c.json);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->ClassicUOLauncherPath, c.cuo);
        EXPECT_EQ(config->UltimaOnlinePath, c.uo);
    }
    // As with messages, the null literal gives no config instead of throwing.
    EXPECT_EQ(Contract().DeserializeLauncherConfig("null"), std::nullopt);

    // Each text must throw JsonError: an undeclared name, a non-string path, empty text, a
    // top-level array, and text with a UTF-16 byte-order mark. The last string is built with an
    // explicit length of 6 because its embedded zero bytes would otherwise end the literal early.
    const std::string refused[] = {
        R"({"UltimaOnlinePath":"a","Server":"x"})",
        R"({"UltimaOnlinePath":5})",
        R"({"UltimaOnlinePath":["a"]})",
        "",
        "[]",
        std::string("\xFF\xFE{\0}\0", 6),
    };
    for (const std::string& json : refused)
        EXPECT_THROW(Contract().DeserializeLauncherConfig(json), JsonError) << json;
}

TEST(PreciseContractConfig, ReadsBackWhatItWrote)
{
    LauncherConfig config;
    config.ClassicUOLauncherPath = "/home/spieler/Gr\xC3\xBC"
                                   "n's Ordner";
    const std::string json = Contract().Serialize(config);
    EXPECT_NE(json.find(R"(Gr\u00FCn\u0027s Ordner)"), std::string::npos) << json;
    const std::optional<LauncherConfig> read = Contract().DeserializeLauncherConfig(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ClassicUOLauncherPath, config.ClassicUOLauncherPath);
    EXPECT_EQ(read->UltimaOnlinePath, config.UltimaOnlinePath);
}
