/*
 * Tests how Lean reads JSON into LauncherDownloadsResponse and DrivesResponse records and how
 * LeanWritten writes them back. Reading matches member names in any letter case, and a later
 * repeat of a member replaces an earlier one. Undeclared members are skipped at any depth up to 64
 * levels, and a top-level null reads as no record. Sizes must be integers that fit std::int64_t.
 * Broken syntax and wrong kinds throw JsonError, and LeanError's text names the JSON path of the
 * bad value. Writing indents records and writes absent values as null.
 */
#include "../Platform/Json/JsonLines.hpp"
#include "LeanReading.hpp"

using namespace nm;
using Downloads = LauncherDownloadsResponse;

namespace {

// Uses the declared letter case and only declared members; the first test reads the same values
// from a noisier copy.
constexpr std::string_view DownloadsAnswer = R"({
  "Algorithm": "SHA256",
  "Files": [
    {
      "Name": "NMLauncher-0.7.3.0-win-x64.zip",
      "Size": 48213377,
      "Checksum": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "Url": "https://example.invalid/downloads/NMLauncher-0.7.3.0-win-x64.zip"
    },
    {
      "Name": "NMLauncher-0.7.3.0-linux-x64.zip",
      "Size": 51200000,
      "Checksum": "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",
      "Url": "https://example.invalid/downloads/NMLauncher-0.7.3.0-linux-x64.zip"
    }
  ]
})";

// The same answer in small letters, with members that the records do not declare at both levels.
constexpr std::string_view DownloadsAnswerWithExtras = R"({
  "generated": "2024-03-01T18:05:09Z",
  "algorithm": "SHA256",
  "mirrors": [{"host": "a", "weight": 1.5}, null, [[]]],
  "files": [
    {
      "version": "0.7.3.0",
      "name": "NMLauncher-0.7.3.0-win-x64.zip",
      "SIZE": 48213377,
      "platform": {"os": "windows", "arch": ["x64"], "size": "big"},
      "checksum": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "url": "https://example.invalid/downloads/NMLauncher-0.7.3.0-win-x64.zip",
      "signed": false
    },
    {
      "Name": "NMLauncher-0.7.3.0-linux-x64.zip",
      "size": 51200000,
      "Checksum": "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",
      "uRL": "https://example.invalid/downloads/NMLauncher-0.7.3.0-linux-x64.zip",
      "Url2": 12.5e300
    }
  ],
  "Total": 2
})";

} // namespace

TEST(LeanContract, UndeclaredMembersAtEveryLevelAndOtherLetterCaseReadAsTheCleanAnswer)
{
    const std::optional<Downloads> clean = Lean<Downloads>(DownloadsAnswer);
    const std::optional<Downloads> extras = Lean<Downloads>(DownloadsAnswerWithExtras);
    ASSERT_TRUE(clean && extras);
    // Comparing the written forms checks every declared field at once: undeclared members such as
    // 'platform' with its own 'size', or the number in 'Url2', change nothing, while 'SIZE' and
    // 'uRL' still fill Size and Url.
    EXPECT_EQ(LeanWritten(*extras), LeanWritten(*clean));

    EXPECT_EQ(clean->Algorithm, "SHA256");
    ASSERT_EQ(clean->Files->size(), 2u);
    // Files is an optional list whose entries are themselves optional, hence the double
    // dereference.
    const Downloads::DownloadFile& first = *(*clean->Files)[0];
    EXPECT_EQ(first.Name, "NMLauncher-0.7.3.0-win-x64.zip");
    EXPECT_EQ(first.Size, 48213377);
    EXPECT_EQ(first.Url, "https://example.invalid/downloads/NMLauncher-0.7.3.0-win-x64.zip");
}

TEST(LeanContract, ReadsTheFilesListAndItsEntries)
{
    struct Case {
        std::string json;
        bool present;
        std::size_t count;
    };
    // An absent or null Files leaves no list, [] gives an empty one, and null entries count; in
    // the last case the later 'files': null replaces 'Files': [{}], so no list is left.
    const Case cases[] = {
        {R"({"Algorithm": "SHA256"})", false, 0},
        {R"({"Files": null})", false, 0},
        {R"({"Files": []})", true, 0},
        {R"({"Files": [null]})", true, 1},
        {R"({"Files": [{}, null, {"Name": "x"}]})", true, 3},
        {R"({"Files": [{}], "files": null})", false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Downloads> downloads = Lean<Downloads>(c.json);
        ASSERT_TRUE(downloads) << c.json;
        EXPECT_EQ(downloads->Files.has_value(), c.present) << c.json;
        if (downloads->Files) {
            EXPECT_EQ(downloads->Files->size(), c.count) << c.json;
        }
    }
    const auto entries = Lean<Downloads>(R"({"Files": [null, {}]})");
    EXPECT_FALSE((*entries->Files)[0]);
    // An empty object gives Size 0 and no Name, so Size has no absent state while Name does.
    EXPECT_EQ((*entries->Files)[1]->Size, 0);
    EXPECT_EQ((*entries->Files)[1]->Name, std::nullopt);
}

TEST(LeanContract, ReadsSizesOnlyFromIntegerNumbersInRange)
{
    struct Case {
        std::string_view size;
        std::optional<std::int64_t> read; // nothing: the whole list is refused
    };
    // Both int64 bounds are read and the values one past them are refused; quoted numbers, any
    // fraction or exponent even when the value is whole, null, booleans and arrays all fail.
    const Case cases[] = {
        {"1234", 1234},
        {"0", 0},
        {"-1", -1},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"\"1234\"", std::nullopt},
        {"12.5", std::nullopt},
        {"1234.0", std::nullopt},
        {"1e3", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1234]", std::nullopt},
    };
    for (const Case& c : cases) {
        // The size sits in the second entry, so the error path must name index 1.
        const std::string json =
            R"({"Algorithm": "SHA256", "Files": [{"Name": "a"}, {"Size": )" + std::string(c.size) + "}]}";
        if (c.read) {
            const auto downloads = Lean<Downloads>(json);
            ASSERT_TRUE(downloads) << json;
            EXPECT_EQ((*downloads->Files)[1]->Size, *c.read) << json;
        } else {
            EXPECT_NE(LeanError<Downloads>(json).find("$.Files[1].Size: expected an integer"), std::string::npos)
                << json;
        }
    }
}

TEST(LeanContract, RepeatedMembersLetTheLaterOneStandAlsoInOtherLetterCase)
{
    const auto downloads =
        Lean<Downloads>(R"({"Algorithm": "MD5", "algorithm": "SHA256", "Files": [{"Size": 1, "SIZE": 2}]})");
    EXPECT_EQ(downloads->Algorithm, "SHA256");
    EXPECT_EQ((*downloads->Files)[0]->Size, 2);
}

TEST(LeanContract, NullAtTheTopIsNoRecord)
{
    // Whitespace around null is allowed; an empty object, by contrast, is a record with nothing
    // set.
    EXPECT_EQ(Lean<Downloads>("null"), std::nullopt);
    EXPECT_EQ(Lean<DrivesResponse>(" null "), std::nullopt);
    ASSERT_TRUE(Lean<Downloads>("{}"));
}

TEST(LeanContract, RefusesBrokenSyntaxAndWrongKinds)
{
    // Comments, trailing commas, a second document after the first, empty input and a top level
    // other than an object are all refused, as are members of the wrong kind.
    const std::string_view refused[] = {
        R"({"Algorithm": "SHA256", /* the algorithm */ "Files": []})",
        R"({"Algorithm": "SHA256", "Files": [],})",
        R"({"Files": [{"Name": "a"},]})",
        R"({"Files": []} {"Files": []})",
        "<html><body>502 Bad Gateway</body></html>",
        "",
        "[]",
        R"("SHA256")",
        R"({"Algorithm": 256})",
        R"({"Files": {"Name": "a"}})",
        R"({"Files": "a"})",
        R"({"Files": [1]})",
        R"({"Files": [{"Name": false}]})",
    };
    for (std::string_view json : refused)
        EXPECT_THROW(Lean<Downloads>(json), JsonError) << json;
}

TEST(LeanContract, AllowsSixtyFourLevelsAlsoInsideSkippedMembers)
{
    // The answer object is level 1, so a skipped member may hold 63 nested arrays.
    const std::string ok = R"({"extra": )" + std::string(63, '[') + std::string(63, ']') + "}";
    // With 64 arrays the deepest one reaches level 65, which is refused even though the member is
    // only skipped.
    const std::string deep = R"({"extra": )" + std::string(64, '[') + std::string(64, ']') + "}";
    EXPECT_TRUE(Lean<Downloads>(ok));
    EXPECT_NE(LeanError<Downloads>(deep).find("deeper than 64 levels"), std::string::npos);
}

TEST(LeanContract, ReadsLongListsInOnePass)
{
    std::string json = R"({"Algorithm": "SHA256", "Files": [)";
    constexpr int count = 20000;
    // Each entry also carries a skipped nested member; the last entry must read Size 19999.
    for (int i = 0; i < count; ++i) {
        json += (i ? "," : "") + std::string(R"({"Name": "f)") + std::to_string(i) + R"(", "Size": )" +
                std::to_string(i) + R"(, "extra": {"a": [1, 2]}})";
    }
    json += "]}";
    const auto downloads = Lean<Downloads>(json);
    ASSERT_EQ(downloads->Files->size(), static_cast<std::size_t>(count));
    EXPECT_EQ((*downloads->Files)[count - 1]->Size, count - 1);
}

TEST(LeanContract, WritesRecordsIndentedWithAbsentValuesAsNull)
{
    Downloads downloads;
    downloads.Files = std::vector<std::optional<Downloads::DownloadFile>>{
        Downloads::DownloadFile{"N\xC3\xBC.zip", 5, std::nullopt, "https://x.invalid/a?b=1&c=2"}, std::nullopt};
    EXPECT_EQ(LeanWritten(downloads), JsonLines({
                                          "{",
                                          R"(  "Algorithm": null,)",
                                          R"(  "Files": [)",
                                          "    {",
                                          R"(      "Name": "N\u00FC.zip",)",
                                          R"(      "Size": 5,)",
                                          R"(      "Checksum": null,)",
                                          R"(      "Url": "https://x.invalid/a?b=1\u0026c=2")",
                                          "    },",
                                          "    null",
                                          "  ]",
                                          "}",
                                      }));
}

TEST(DrivesRecords, ReadTheServersAnswerInAnyLetterCase)
{
    // The members are spelled in lower camel case, so they match only because letter case is
    // ignored; nested objects such as owner and quota are read past, and the third entry uses
    // capitals.
    const auto drives = Lean<DrivesResponse>(R"({
      "@odata.context": "https://cloud.invalid/graph/v1.0/$metadata#drives",
      "value": [
        {
          "driveAlias": "project/client",
          "driveType": "project",
          "id": "a0ca6a90-a365-4782-871e-d44447bbc668$c1e6f0b4",
          "name": "+client",
          "owner": {"user": {"id": "x", "displayName": "Nebelmoor"}},
          "quota": {"remaining": 1.5e9, "state": "normal", "total": 2000000000},
          "root": {"webDavUrl": "https://cloud.invalid/dav/spaces/a0ca", "permissions": [{"roles": ["viewer"]}]},
          "webUrl": "https://cloud.invalid/f/a0ca"
        },
        null,
        {"DriveType": "project", "Id": "b1"}
      ]
    })");
    ASSERT_TRUE(drives);
    ASSERT_EQ(drives->Value->size(), 3u);
    const DrivesResponse::Drive& client = *(*drives->Value)[0];
    EXPECT_EQ(client.Id, "a0ca6a90-a365-4782-871e-d44447bbc668$c1e6f0b4");
    EXPECT_EQ(client.Name, "+client");
    EXPECT_EQ(client.DriveType, "project");
    EXPECT_EQ(client.DriveAlias, "project/client");
    EXPECT_FALSE((*drives->Value)[1]);
    EXPECT_EQ((*drives->Value)[2]->Id, "b1");
    EXPECT_EQ((*drives->Value)[2]->Name, std::nullopt);
}

TEST(DrivesRecords, ValueListAbsentEmptyAndWrongKinds)
{
    // No value member and a null one both leave the list absent; only [] gives an empty list.
    EXPECT_FALSE(Lean<DrivesResponse>("{}")->Value);
    EXPECT_FALSE(Lean<DrivesResponse>(R"({"value": null})")->Value);
    EXPECT_TRUE(Lean<DrivesResponse>(R"({"value": []})")->Value->empty());
    EXPECT_NE(LeanError<DrivesResponse>(R"({"value": [{"name": 5}]})").find("$.value[0].name: expected a string"),
              std::string::npos);
    // An object where id expects a string throws JsonError.
    EXPECT_THROW(Lean<DrivesResponse>(R"({"value": [{"id": {"x": 1}}]})"), JsonError);
}
