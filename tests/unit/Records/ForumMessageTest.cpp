/*
 * Tests for reading and writing forum posts through the lean serialization context. Posts()
 * decodes a top-level JSON array into a list of optional posts. PostWithDate() puts a raw
 * written_at value into a one-post array, so the date tests change only that field. The tests fix
 * the JSON names such as mess_id, titel and html_body, the handling of null entries and missing
 * members, and the exact "YYYY-MM-DD hh:mm:ss" date form. Bad dates raise FormatError, while a
 * wrong JSON shape raises JsonError.
 */
#include "../Platform/Json/JsonLines.hpp"
#include "LeanReading.hpp"
#include "Service/Forum/ForumDateTimeConverter.hpp"

using namespace nm;
using namespace std::chrono;

namespace {

// An empty outer optional means the text was the null literal, and each null array entry becomes
// an empty inner optional.
std::optional<std::vector<std::optional<ForumMessage>>> Posts(std::string_view json)
{
    return AotLeanSerializationContext::Default().DeserializeForumMessages(json);
}

// writtenAt is inserted without quotes, so callers add their own quotes and can also pass null,
// numbers or arrays.
std::string PostWithDate(std::string_view writtenAt)
{
    return R"([{"mess_id": 17, "written_at": )" + std::string(writtenAt) + R"(, "html_body": "<p>x</p>"}])";
}

} // namespace

// Undeclared members such as likes and pinned are skipped, and written_at is read as a local time
// with no zone.
TEST(ForumRecords, ReadTheForumsAnswer)
{
    const auto posts = Posts(R"([
      {
        "mess_id": 4711,
        "titel": "Neues Update",
        "subtitel": "Update",
        "sender": "Brannock",
        "slug": "neues-update",
        "written_at": "2024-03-01 18:05:09",
        "foren_id": 3,
        "body": "Es gibt ein Update.",
        "html_body": "<p>Es gibt ein <b>Update</b>.</p>",
        "likes": [{"user": 1}],
        "pinned": false
      },
      {"mess_id": 4700, "html_body": null}
    ])");
    ASSERT_TRUE(posts);
    ASSERT_EQ(posts->size(), 2u);
    const ForumMessage& post = *(*posts)[0];
    EXPECT_EQ(post.Id, 4711);
    EXPECT_EQ(post.Title, "Neues Update");
    EXPECT_EQ(post.Subtitle, "Update");
    EXPECT_EQ(post.Sender, "Brannock");
    EXPECT_EQ(post.Slug, "neues-update");
    EXPECT_EQ(post.WrittenAt, local_days{2024y / March / 1} + 18h + 5min + 9s);
    EXPECT_EQ(post.ForumId, 3);
    EXPECT_EQ(post.Body, "Es gibt ein Update.");
    EXPECT_EQ(post.HtmlBody, "<p>Es gibt ein <b>Update</b>.</p>");
    EXPECT_EQ((*posts)[1]->HtmlBody, std::nullopt);
}

// Only the JSON names, in any letter case, fill members, and the C++ member names are not
// recognised. Id and Title are ignored, MESS_ID fills Id, and Html_Body fills HtmlBody; lower-case
// id and title are likewise ignored.
TEST(ForumRecords, TheMemberNamesAreNotJsonNames)
{
    const auto posts = Posts(R"([{"Id": 17, "Title": "t", "HtmlBody": "h", "MESS_ID": 18, "Html_Body": "b"}])");
    const ForumMessage& post = *(*posts)[0];
    EXPECT_EQ(post.Id, 18);
    EXPECT_EQ(post.Title, std::nullopt);
    EXPECT_EQ(post.HtmlBody, "b");

    const auto others = Posts(R"([{"id": 17, "title": "t"}])");
    const ForumMessage& other = *(*others)[0];
    EXPECT_EQ(other.Id, 0);
    EXPECT_EQ(other.Title, std::nullopt);
}

// An empty object leaves Id and ForumId at 0, WrittenAt at midnight on January 1 of year 1, and
// HtmlBody absent.
TEST(ForumRecords, EmptyArraysNullEntriesAndNullAnswers)
{
    EXPECT_TRUE(Posts("[]")->empty());
    const auto posts = Posts(R"([null, {"mess_id": 1}])");
    ASSERT_EQ(posts->size(), 2u);
    EXPECT_FALSE((*posts)[0]);
    EXPECT_EQ(Posts("null"), std::nullopt);

    const auto missing = Posts("[{}]");
    const ForumMessage& post = *(*missing)[0];
    EXPECT_EQ(post.Id, 0);
    EXPECT_EQ(post.ForumId, 0);
    EXPECT_EQ(post.WrittenAt, local_days{year{1} / January / 1});
    EXPECT_EQ(post.HtmlBody, std::nullopt);
}

// Refused: a bare object, HTML text, a quoted or fractional id, null for the integer foren_id, a
// non-string html_body, a non-object entry, and a trailing comma.
TEST(ForumRecords, RefuseAnswersThatAreNoArrayOfPosts)
{
    const std::string_view refused[] = {
        R"({"mess_id": 1})",
        "<!DOCTYPE html><html></html>",
        R"([{"mess_id": "17"}])",
        R"([{"foren_id": null}])",
        R"([{"mess_id": 1.5}])",
        R"([{"html_body": 5}])",
        R"([1])",
        R"([{"mess_id": 1},])",
    };
    for (std::string_view json : refused)
        EXPECT_THROW(Posts(json), JsonError) << json;
}

// The date without a time in the second post throws a FormatError for the whole call, so the
// first, readable post is not returned on its own.
TEST(ForumRecords, AnUnreadableLaterPostFailsTheWholeAnswer)
{
    EXPECT_THROW(Posts(R"([{"html_body": "a"}, {"written_at": "2024-03-01"}])"), FormatError);
}

// Covers both ends of the four-digit year range and a leap day.
TEST(ForumDateFormat, AcceptsExactlyTheForumsForm)
{
    struct Case {
        std::string_view text;
        local_time<microseconds> value;
    };
    const Case cases[] = {
        {"2024-03-01 18:05:09", local_days{2024y / March / 1} + 18h + 5min + 9s},
        {"0001-01-01 00:00:00", local_days{year{1} / January / 1}},
        {"9999-12-31 23:59:59", local_days{9999y / December / 31} + 23h + 59min + 59s},
        {"2024-02-29 12:00:00", local_days{2024y / February / 29} + 12h},
    };
    for (const Case& c : cases) {
        const auto posts = Posts(PostWithDate("\"" + std::string(c.text) + "\""));
        EXPECT_EQ((*posts)[0]->WrittenAt, c.value) << c.text;
    }
}

// Only two-digit fields with single separators and valid calendar values pass. 2024-02-30 and
// 2023-02-29 are not real dates, year 0000 and hour 24 are out of range, and any added, missing or
// changed character fails. The error text must quote the refused string in single quotes.
TEST(ForumDateFormat, RefusesEveryOtherTextWithAFormatErrorNamingIt)
{
    const std::string_view refused[] = {
        "2024-03-01T18:05:09",
        "2024-3-1 18:05:09",
        "2024-03-01 18:05",
        "2024-03-01 18:05:09 ",
        " 2024-03-01 18:05:09",
        "2024-02-30 10:00:00",
        "2023-02-29 10:00:00",
        "2024-13-01 10:00:00",
        "2024-00-10 10:00:00",
        "2024-03-00 10:00:00",
        "2024-03-01 24:00:00",
        "2024-03-01 10:60:00",
        "2024-03-01 10:00:60",
        "0000-01-01 00:00:00",
        "2024-03-01 18:05:09Z",
        "2024-03-01 18:05:09.5",
        "2024/03/01 18:05:09",
        "2024-03-01  18:05:09",
        "",
        "24-03-01 18:05:09",
        "2024-03-01 18-05-09",
        "+024-03-01 18:05:09",
        "2024-03-01 1a:05:09",
    };
    for (std::string_view text : refused) {
        try {
            Posts(PostWithDate("\"" + std::string(text) + "\""));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const FormatError& error) {
            EXPECT_NE(std::string(error.what()).find("'" + std::string(text) + "'"), std::string::npos) << error.what();
        }
    }
}

// A null date reaches the converter and fails there with a FormatError, while a number, a boolean
// or an array is refused by the JSON reader first.
TEST(ForumDateFormat, NullIsAFormatErrorAndOtherKindsAreJsonErrors)
{
    EXPECT_THROW(Posts(PostWithDate("null")), FormatError);
    EXPECT_THROW(Posts(PostWithDate("20240301")), JsonError);
    EXPECT_THROW(Posts(PostWithDate("true")), JsonError);
    EXPECT_THROW(Posts(PostWithDate("[\"2024-03-01 18:05:09\"]")), JsonError);
}

// The 750 ms are dropped, so 18:05:09.750 is written as 18:05:09; MinDateTime formats as midnight
// on January 1 of year 1.
TEST(ForumDateFormat, WritesTheFormDroppingFractionsOfASecond)
{
    ForumMessage post;
    post.WrittenAt = local_days{2024y / March / 1} + 18h + 5min + 9s + 750ms;
    const std::string json = LeanWritten(post);
    EXPECT_NE(json.find(R"("written_at": "2024-03-01 18:05:09",)"), std::string::npos) << json;
    EXPECT_EQ(ForumDateTimeConverter::Format(ForumMessage::MinDateTime), "0001-01-01 00:00:00");
}

TEST(ForumRecords, WriteEveryMemberUnderItsJsonName)
{
    ForumMessage post;
    post.Id = 1;
    post.HtmlBody = "<p>\xC3\xBC</p>";
    EXPECT_EQ(LeanWritten(post), JsonLines({
                                     "{",
                                     R"(  "mess_id": 1,)",
                                     R"(  "titel": null,)",
                                     R"(  "subtitel": null,)",
                                     R"(  "sender": null,)",
                                     R"(  "slug": null,)",
                                     R"(  "written_at": "0001-01-01 00:00:00",)",
                                     R"(  "foren_id": 0,)",
                                     R"(  "body": null,)",
                                     R"(  "html_body": "\u003Cp\u003E\u00FC\u003C/p\u003E")",
                                     "}",
                                 }));
}
