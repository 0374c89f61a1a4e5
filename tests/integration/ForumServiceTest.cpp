// The forum news against a stand-in forum API on 127.0.0.1.
#include "Service/Forum/ForumService.hpp"

#include "Web/AotPreciseSerializationContext.hpp"

#include "LocalHttpServer.hpp"

#include <gtest/gtest.h>

using nm::ForumService;
using nm::test::HttpRoute;
using nm::test::LocalHttpServer;

namespace {

// The text expected whenever the answer holds no first post with an HTML body.
const std::string NoUpdates = "Forum meldet keine Updates!";
// Prefix of every error text. The exception type and its message follow, and the cases match only
// up to the type.
const std::string Failed = "Fehler beim Aufruf des Forums: ";

// Matches only a GET on this path with exactly this query, so every case also checks the request
// the service builds. The content type defaults to JSON; the charset cases pass their own.
HttpRoute ForumAnswer(int status, std::string body, std::string contentType = "application/json")
{
    return HttpRoute{.Method = "GET",
                     .Path = "/forum/api/view/1",
                     .Query = "limit=1&sort=desc&subtitle=Update",
                     .Status = status,
                     .Headers = {{"Content-Type", std::move(contentType)}},
                     .Body = std::move(body)};
}

struct AnswerCase {
    std::string Name;
    HttpRoute Route;
    std::string Expected; // the whole text, or its beginning for an error
    // When set, Expected is compared as a prefix only, because the error text goes on with the
    // exception's message.
    bool IsError = false;
};

class ForumAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(ForumAnswers, GiveThePostANoticeOrTheErrorText)
{
    LocalHttpServer server({GetParam().Route});
    ForumService forum(server.Origin());
    std::string text = forum.FetchLatestUpdateAsHTML();
    if (GetParam().IsError)
        EXPECT_TRUE(text.starts_with(GetParam().Expected)) << text;
    else
        EXPECT_EQ(text, GetParam().Expected);
    // Whatever came, the page can be sent the text.
    EXPECT_NO_THROW(nm::AotPreciseSerializationContext::Default().Serialize(
        nm::PhotinoMessage(nm::PhotinoMessage::PhotinoMessageType::FORUMMESSAGE, std::nullopt, text)));
    // One request per fetch, including on error statuses and broken answers.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Method, "GET");
}

const std::string Post = R"({"mess_id": 17, "titel": "Neues", "subtitel": "Update", "sender": "GM",
    "slug": "neues", "written_at": "2024-03-01 18:05:09", "foren_id": 1, "body": "Neu",
    "html_body": "<p>Neu &amp; \u00fcbersichtlich</p>"})";
// Split into two literals because a hex escape followed directly by "b" would swallow the "b" as
// another hex digit.
const std::string PostHtml = "<p>Neu &amp; \xC3\xBC"
                             "bersichtlich</p>";

// Only the first array element counts, and a null element, null answer or missing html_body gives
// NoUpdates. A 500 that carries a post still yields the post. Field names match regardless of
// case, and unknown fields are ignored. A wrong shape, a timestamp with "T" or a number sent as a
// string gives error text. Declared charsets are converted to UTF-8. The UTF-16 body is built with
// an explicit length of 38 because its literal holds NUL bytes that would end a plain C string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForumAnswers,
    testing::Values(
        AnswerCase{"Post", ForumAnswer(200, "[" + Post + R"(, {"html_body": "<p>alt</p>"}])"), PostHtml},
        AnswerCase{"EmptyArray", ForumAnswer(200, "[]"), NoUpdates},
        AnswerCase{"FirstNull", ForumAnswer(200, R"([null, {"html_body": "<p>alt</p>"}])"), NoUpdates},
        AnswerCase{"WithoutHtmlBody", ForumAnswer(200, R"([{"mess_id": 3, "body": "nur Text"}])"), NoUpdates},
        AnswerCase{"HtmlBodyNull", ForumAnswer(200, R"([{"html_body": null}])"), NoUpdates},
        AnswerCase{"TopLevelNull", ForumAnswer(200, "null"), NoUpdates},
        AnswerCase{"NamesInOtherCaseAndUndeclared",
                   ForumAnswer(200, R"([{"HTML_Body": "<b>x</b>", "extra": {"a": [1, {"b": null}]}, "Id": "x"}])"),
                   "<b>x</b>"},
        AnswerCase{"ServerErrorCarryingAPost", ForumAnswer(500, "[" + Post + "]"), PostHtml},
        AnswerCase{"ObjectInsteadOfArray", ForumAnswer(200, Post), Failed + "nm::JsonError: ", true},
        AnswerCase{"HtmlErrorPage", ForumAnswer(502, "<html><body>Bad Gateway</body></html>", "text/html"),
                   Failed + "nm::JsonError: ", true},
        AnswerCase{"DateInWrongFormat",
                   ForumAnswer(200, R"([{"written_at": "2024-03-01T18:05:09", "html_body": "<p>x</p>"}])"),
                   Failed + "nm::FormatError: ", true},
        AnswerCase{"DeclaredCharset",
                   ForumAnswer(200, "[{\"html_body\": \"<p>\xFC</p>\"}]", "application/json; charset=iso-8859-1"),
                   "<p>\xC3\xBC</p>"},
        AnswerCase{"Utf16Body",
                   ForumAnswer(200, std::string("[\0{\0\"\0h\0t\0m\0l\0_\0b\0o\0d\0y\0\"\0:\0\"\0x\0\"\0}\0]\0", 38),
                               "application/json; charset=utf-16le"),
                   "x"},
        AnswerCase{"NumberAsString", ForumAnswer(200, R"([{"mess_id": "17", "html_body": "<p>x</p>"}])"),
                   Failed + "nm::JsonError: ", true}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.Name; });

TEST(ForumService, AConnectionRefusedGivesTheErrorText)
{
    std::string origin;
    {
        // The server is destroyed at the end of this block, so the origin it gave points at a port
        // that nothing serves any more.
        LocalHttpServer gone;
        origin = gone.Origin();
    }
    ForumService forum(origin);
    EXPECT_TRUE(forum.FetchLatestUpdateAsHTML().starts_with(Failed + "nm::HttpRequestError: "));
}

TEST(ForumService, AnAnswerAbove32MiBGivesTheErrorText)
{
    // Valid JSON that would read as an empty list.
    LocalHttpServer server({ForumAnswer(200, "[" + std::string(32 * 1024 * 1024, ' ') + "]")});
    ForumService forum(server.Origin());
    const std::string text = forum.FetchLatestUpdateAsHTML();
    // The body is 33554432 spaces plus two brackets, 33554434 bytes, two over the limit named in
    // the message. So the size limit decides the result, even though the JSON itself would parse
    // as an empty list.
    EXPECT_TRUE(text.starts_with(Failed + "nm::HttpRequestError: ")) << text.substr(0, 200);
    EXPECT_NE(text.find("larger than 33554432 bytes"), std::string::npos) << text.substr(0, 200);
}

} // namespace
