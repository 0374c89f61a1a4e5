/*
 * Tests reading and writing of records through JsonContract, driven by each record's
 * JsonRecordTable. A record type exposes a static JsonTable listing its members as Field entries
 * with a JSON name and an optional required flag. The contract reads text into a std::optional of
 * the record and writes a record as indented JSON in table order. The two contracts differ in what
 * they do with undeclared members: Strict refuses them, Lenient skips them. ReadError captures the
 * message of the JsonError that a Sample read must throw.
 */
#include "JsonLines.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/JsonContract.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace nm;

namespace {

// A nested record with one optional string, used both as a single member of Sample and as its list
// elements.
struct Part {
    std::optional<std::string> Label;

    static const JsonRecordTable<Part>& JsonTable()
    {
        // The table is a function-local static, built once on first use and shared by every read
        // and write of Part.
        static const JsonRecordTable<Part> table("Part", {Field<&Part::Label>("Label")});
        return table;
    }
};

struct Sample {
    // The initial values show what a read keeps when the text omits a member: Name starts as
    // "initial" and Count as 7.
    std::optional<std::string> Name = "initial";
    std::int32_t Count = 7;
    std::optional<Part> Single;
    // Each list element may be empty, so a JSON null inside the array becomes an empty optional
    // instead of an error.
    std::optional<std::vector<std::optional<Part>>> Parts;

    static const JsonRecordTable<Sample>& JsonTable()
    {
        // The JSON name 'name' is lowercase while the others match the member names. Reading
        // ignores case either way, but writing uses these spellings exactly.
        static const JsonRecordTable<Sample> table("Sample", {
                                                                 Field<&Sample::Name>("name"),
                                                                 Field<&Sample::Count>("Count"),
                                                                 Field<&Sample::Single>("Single"),
                                                                 Field<&Sample::Parts>("Parts"),
                                                             });
        return table;
    }
};

struct WithRequired {
    std::optional<std::string> Key;

    static const JsonRecordTable<WithRequired>& JsonTable()
    {
        static const JsonRecordTable<WithRequired> table("WithRequired",
                                                         {Field<&WithRequired::Key>("key", /*required=*/true)});
        return table;
    }
};

// Strict refuses members that a table does not declare; Lenient skips them together with their
// whole value.
const JsonContract Strict(JsonUndeclared::Refuse);
const JsonContract Lenient(JsonUndeclared::Skip);

// Reads a Sample and returns the error message. When the read succeeds, it records a failure and
// returns an empty string, so a following find check fails as well.
std::string ReadError(const JsonContract& contract, std::string_view json)
{
    try {
        contract.Read<Sample>(json);
    } catch (const JsonError& error) {
        return error.what();
    }
    ADD_FAILURE() << "accepted: " << json;
    return {};
}

} // namespace

TEST(JsonRecordTable, MatchesNamesWithoutRegardToCaseAndLetsTheLaterOccurrenceStand)
{
    for (const JsonContract* contract : {&Strict, &Lenient}) {
        // Names match without regard to case, and the last occurrence wins: 'Name' after 'NAME'
        // gives "b", and 'COUNT' after 'count' gives 2. Strict does not treat a repeated name as
        // undeclared.
        const auto sample = contract->Read<Sample>(R"({"NAME": "a", "count": 1, "Name": "b", "COUNT": 2})");
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->Name, "b");
        EXPECT_EQ(sample->Count, 2);

        // A later null replaces an earlier value; a later list replaces the earlier one whole.
        const auto replaced = contract->Read<Sample>(R"({"name": "a", "name": null, "parts": [{}, {}], "Parts": []})");
        EXPECT_EQ(replaced->Name, std::nullopt);
        ASSERT_TRUE(replaced->Parts);
        EXPECT_TRUE(replaced->Parts->empty());
    }
}

TEST(JsonRecordTable, MembersThatTheTextLeavesOutKeepTheRecordsInitialValues)
{
    // An empty object leaves every member at its initializer, including the non-optional Count.
    const auto sample = Strict.Read<Sample>("{}");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->Name, "initial");
    EXPECT_EQ(sample->Count, 7);
    EXPECT_EQ(sample->Single, std::nullopt);
    EXPECT_EQ(sample->Parts, std::nullopt);
}

TEST(JsonRecordTable, NullAtTheTopGivesNothingAndNullInsideGivesAbsentValues)
{
    // A top-level null yields no record at all rather than a default-built Sample.
    EXPECT_EQ(Strict.Read<Sample>("null"), std::nullopt);
    const auto sample = Strict.Read<Sample>(R"({"single": null, "parts": [null, {"label": "x"}]})");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->Single, std::nullopt);
    ASSERT_EQ(sample->Parts->size(), 2u);
    // The null element is kept as an empty optional, so the list keeps both of its positions.
    EXPECT_FALSE((*sample->Parts)[0]);
    EXPECT_EQ((*sample->Parts)[1]->Label, "x");
}

TEST(JsonRecordTable, StrictRefusesUndeclaredMembersAndLenientSkipsThemWhateverTheyHold)
{
    const std::string_view undeclared[] = {
        R"({"Other": null})",
        R"({"name": "a", "Other": 1})",
        R"({"Other": {"deep": [1, {"name": 5}]}, "name": "a"})",
        R"({"single": {"label": "a", "Other": []}})",
    };
    for (std::string_view json : undeclared) {
        // Strict refuses an undeclared member at any depth, including inside a nested Part,
        // whatever it holds. Lenient skips the whole value without reading into it.
        EXPECT_NE(ReadError(Strict, json).find("'Other' is not declared"), std::string::npos) << json;
        EXPECT_NO_THROW(Lenient.Read<Sample>(json)) << json;
    }
    // Members inside the skipped value are not applied to Sample even when their names match
    // declared ones, and the non-integer 'Count' there is not checked.
    const auto skipped = Lenient.Read<Sample>(R"({"Other": {"name": 5, "Count": "x"}, "Count": 3})");
    EXPECT_EQ(skipped->Name, "initial");
    EXPECT_EQ(skipped->Count, 3);
}

TEST(JsonRecordTable, ErrorsNameTheValuesPathAndWhatWasFound)
{
    struct Case {
        std::string_view json;
        std::string_view expected;
    };
    // Messages start with a path from '$' through member names, as spelled in the text, and array
    // indexes, then state what was expected and what was found. An int32 member takes only integer
    // tokens in range, so 2147483648 and 1.0 are refused, and the number is echoed as written.
    const Case cases[] = {
        {R"({"parts": [{}, {"label": 5}]})", "$.parts[1].label: expected a string, found a number 5"},
        {R"({"Count": "12"})", "$.Count: expected an integer from -2147483648 to 2147483647, found a string"},
        {R"({"Count": 2147483648})", "found a number 2147483648"},
        {R"({"Count": 1.0})", "found a number 1.0"},
        {R"({"Count": null})", "$.Count: expected an integer"},
        {R"({"single": []})", "$.single: expected an object for Part, found an array"},
        {R"({"parts": {}})", "$.parts: expected an array, found an object"},
        {"[]", "$: expected an object for Sample, found an array"},
        {R"({"Other": 1})", "$: property 'Other' is not declared by Sample"},
    };
    for (const Case& c : cases) {
        const std::string error = ReadError(Strict, c.json);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.json << " -> " << error;
    }
}

TEST(JsonRecordTable, ARequiredMemberMustBePresentInAnyCaseButMayBeNull)
{
    // Requiredness holds under Lenient too, and a member with another name does not satisfy it.
    const JsonContract& contract = Lenient;
    EXPECT_THROW(contract.Read<WithRequired>("{}"), JsonError);
    EXPECT_THROW(contract.Read<WithRequired>(R"({"other": "x"})"), JsonError);
    EXPECT_EQ(contract.Read<WithRequired>(R"({"key": null})")->Key, std::nullopt);
    EXPECT_EQ(contract.Read<WithRequired>(R"({"KEY": "k"})")->Key, "k");
    // A top-level null is still allowed and gives no record, so the required member is checked
    // only when an object is read.
    EXPECT_EQ(contract.Read<WithRequired>("null"), std::nullopt);
}

TEST(JsonRecordTable, WritesEveryMemberInTableOrderWithAbsentValuesAsNull)
{
    Sample sample;
    sample.Name = std::nullopt;
    sample.Count = -3;
    sample.Parts = std::vector<std::optional<Part>>{Part{"p"}, std::nullopt};
    // Every member is written, absent ones as null, using the table's JSON names and order and two
    // blanks per level of indentation. The empty optional in the list becomes null.
    EXPECT_EQ(Strict.Write(sample), JsonLines({
                                        "{",
                                        R"(  "name": null,)",
                                        R"(  "Count": -3,)",
                                        R"(  "Single": null,)",
                                        R"(  "Parts": [)",
                                        "    {",
                                        R"(      "Label": "p")",
                                        "    },",
                                        "    null",
                                        "  ]",
                                        "}",
                                    }));
}
