// READY through the real executable, with a stand-in forum on the loopback web site's port: the
// configuration texts, the version, the configuration and the forum post, in this order.
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nm::test::HttpRoute;
using nm::test::LauncherRun;
using nm::test::LocalHttpServer;

namespace {

const std::string DefaultJson =
    "{\n  \"ClassicUOLauncherPath\": \"./Nebelmoor\",\n  \"UltimaOnlinePath\": \"./Nebelmoor/client\"\n}";
const std::string Missing = "Konfigurationsdatei existiert noch nicht";
const std::string Loaded = "Konfigurationsdatei erfolgreich geladen: ";
const std::string LoadFailed = "Fehler beim Laden der Konfiguration: ";
const std::string Gear = "Über das Zahnrad kannst du deine gewünschte Konfiguration hinterlegen";
const std::string PostHtml = "<h1>Update</h1><p>Neue Karten</p>";

// Builds the configuration text in DefaultJson's layout; Json("./Nebelmoor", "./Nebelmoor/client")
// equals DefaultJson.
std::string Json(const std::string& cuo, const std::string& uo)
{
    return "{\n  \"ClassicUOLauncherPath\": \"" + cuo + "\",\n  \"UltimaOnlinePath\": \"" + uo + "\"\n}";
}

// One expected post: its type and its text, or only the beginning of the text.
struct Expected {
    std::string Type;
    std::string Text;
    // When set, Text need only begin the message, for errors whose detail varies.
    bool Prefix = false;
};

LauncherRun::Options LoopbackLauncher()
{
    LauncherRun::Options options;
    options.Executable = NM_LOOPBACK_LAUNCHER_EXE;
    return options;
}

class Ready : public testing::Test {
protected:
    // The route answers only this path and query, with one post. PostHtml is spliced raw into the
    // JSON body, so it must hold no quotes or backslashes.
    Ready()
        : forum({HttpRoute{.Path = "/forum/api/view/1",
                           .Query = "limit=1&sort=desc&subtitle=Update",
                           .Headers = {{"Content-Type", "application/json"}},
                           .Body = R"([{"mess_id": 4, "subtitel": "Update", "written_at": "2024-03-01 18:05:09",
                                       "html_body": ")" +
                                   PostHtml + R"("}])"}},
                NM_LOOPBACK_WEBSITE_PORT),
          run(LoopbackLauncher())
    {
    }

    // Starts the launcher, sends READY, waits for the answers and ends the run.
    std::vector<nlohmann::json> AnswersToReady(std::size_t count, const std::vector<std::string>& args = {})
    {
        run.Start(args);
        run.Send(R"({"MessageType":"READY"})");
        // EXPECT rather than ASSERT, so EXIT is still sent and the process ended even when posts
        // are missing; Posts then returns whatever arrived.
        EXPECT_TRUE(run.WaitForPosts(count)) << run.Process().StdErr();
        run.Send(R"({"MessageType":"EXIT"})");
        EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
        return run.Posts();
    }

    static void ExpectPosts(const std::vector<nlohmann::json>& posts, const std::vector<Expected>& expected)
    {
        // A count mismatch stops the check and prints every post, since the indices would no
        // longer line up.
        ASSERT_EQ(posts.size(), expected.size()) << nlohmann::json(posts).dump(2);
        for (std::size_t i = 0; i < posts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(posts[i].at("MessageType"), expected[i].Type);
            EXPECT_EQ(posts[i].at("Value"), nullptr);
            EXPECT_EQ(posts[i].at("NextValue"), nullptr);
            const std::string text = posts[i].at("Message");
            if (expected[i].Prefix)
                EXPECT_TRUE(text.starts_with(expected[i].Text)) << text;
            else
                EXPECT_EQ(text, expected[i].Text);
        }
    }

    // canonical resolves symlinks in the folder path and requires the folder to exist.
    std::string ConfigPath() { return (fs::canonical(run.Folder()) / "config.json").string(); }

    // Declared before run, so the forum is serving before the launcher is built and is destroyed
    // after it.
    LocalHttpServer forum;
    LauncherRun run;
};

TEST_F(Ready, WithoutConfigurationFileAnswersInOrderAndWritesNothing)
{
    // Five posts: two messages, version, configuration, forum.
    auto posts = AnswersToReady(5);
    ExpectPosts(posts, {{"MESSAGE", Missing},
                        {"MESSAGE", Gear},
                        {"VERSION", NM_VERSION_TEXT},
                        {"CONFIGURATION", DefaultJson},
                        {"FORUMMESSAGE", PostHtml}});
    EXPECT_FALSE(fs::exists(run / "config.json"));
    ASSERT_EQ(forum.Requests().size(), 1u);
    // Exactly one forum request, with the query the route expects.
    EXPECT_EQ(forum.Requests()[0].Target, "/forum/api/view/1?limit=1&sort=desc&subtitle=Update");
}

TEST_F(Ready, AForumCharsetThatIsNotUtf8ReachesThePageWithAReplacement)
{
    // The server sends the header in Latin-1: "\xC3\xBF" goes out as the single byte 0xFF.
    forum.SetRoutes({HttpRoute{.Path = "/forum/api/view/1",
                               .Headers = {{"Content-Type", "application/json; charset=x\xC3\xBF"}},
                               .Body = "[]"}});
    // The forum error arrives as a FORUMMESSAGE beginning with the error text; the posts before it
    // are unchanged.
    auto posts = AnswersToReady(5);
    ExpectPosts(posts, {{"MESSAGE", Missing},
                        {"MESSAGE", Gear},
                        {"VERSION", NM_VERSION_TEXT},
                        {"CONFIGURATION", DefaultJson},
                        {"FORUMMESSAGE", "Fehler beim Aufruf des Forums: ", true}});
    // The byte 0xFF in the charset shows up in the message as the UTF-8 replacement character
    // after the x.
    EXPECT_NE(posts.back().at("Message").get<std::string>().find("'x\xEF\xBF\xBD'"), std::string::npos)
        << posts.back().dump();
}

TEST_F(Ready, AfterAnUpdateReportsItFirst)
{
    // --updated-from puts the update message first, before the configuration messages.
    auto posts = AnswersToReady(6, {"--updated-from", "0.7.1.0"});
    ExpectPosts(posts, {{"MESSAGE", std::string("Update des Launchers von Version 0.7.1.0 auf Version ") +
                                        NM_VERSION_TEXT + " erfolgreich!"},
                        {"MESSAGE", Missing},
                        {"MESSAGE", Gear},
                        {"VERSION", NM_VERSION_TEXT},
                        {"CONFIGURATION", DefaultJson},
                        {"FORUMMESSAGE", PostHtml}});
}

struct FileCase {
    std::string Name;
    std::string Bytes;
    // A failed load adds the Gear hint and leaves the previous configuration in force.
    bool Loads;
    std::string Configuration; // as the page receives it afterwards
};

class ReadyWithFile : public Ready, public testing::WithParamInterface<FileCase> {};

TEST_P(ReadyWithFile, ReportsTheLoadAndSendsTheConfigurationInForce)
{
    const FileCase& c = GetParam();
    nm::test::WriteFile(run / "config.json", c.Bytes);
    std::vector<Expected> expected;
    // A load reports the canonical file path and omits the Gear hint; a failure reports LoadFailed
    // followed by Gear.
    if (c.Loads) {
        expected.push_back({"MESSAGE", Loaded + ConfigPath()});
    } else {
        expected.push_back({"MESSAGE", LoadFailed, true});
        expected.push_back({"MESSAGE", Gear});
    }
    expected.push_back({"VERSION", NM_VERSION_TEXT});
    expected.push_back({"CONFIGURATION", c.Configuration});
    expected.push_back({"FORUMMESSAGE", PostHtml});
    ExpectPosts(AnswersToReady(expected.size()), expected);
    // Reading never rewrites the file.
    EXPECT_EQ(nm::test::ReadFile(run / "config.json"), c.Bytes);
}

// Encodes ASCII as UTF-16 little-endian behind its byte order mark: each char gets a zero byte
// after it, so "{" becomes 7B 00.
std::string Utf16(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char ch : ascii)
        bytes += std::string{ch, '\0'};
    return bytes;
}

// Names match case-insensitively, a UTF-8 byte order mark is skipped and a literal null loads the
// defaults. An undeclared property, an empty file or UTF-16 bytes make the whole load fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadyWithFile,
    testing::Values(
        FileCase{"Valid", R"({"ClassicUOLauncherPath": "/opt/cuo", "UltimaOnlinePath": "../uo"})", true,
                 Json("/opt/cuo", "../uo")},
        FileCase{"OnlyOneProperty", R"({"UltimaOnlinePath": "uo"})", true, Json("./Nebelmoor", "uo")},
        FileCase{"LowerCaseNames", R"({"classicuolauncherpath": "a", "ultimaonlinepath": "b"})", true, Json("a", "b")},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF{\"UltimaOnlinePath\": \"b\"}", true, Json("./Nebelmoor", "b")},
        FileCase{"LiteralNull", "null", true, DefaultJson},
        FileCase{"UndeclaredProperty", R"({"ClassicUOLauncherPath": "a", "Server": "x"})", false, DefaultJson},
        FileCase{"Empty", "", false, DefaultJson},
        FileCase{"Utf16", Utf16(R"({"UltimaOnlinePath": "b"})"), false, DefaultJson}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.Name; });

TEST_F(Ready, AFailedLoadKeepsWhatAnEarlierOneRead)
{
    nm::test::WriteFile(run / "config.json", R"({"UltimaOnlinePath": "frueher"})");
    run.Start();
    run.Send(R"({"MessageType":"READY"})");
    // Four posts from the first READY: the load message, version, configuration and forum.
    ASSERT_TRUE(run.WaitForPosts(4)) << run.Process().StdErr();
    // A number where a path string belongs makes the second load fail.
    nm::test::WriteFile(run / "config.json", R"({"UltimaOnlinePath": 5})");
    run.Send(R"({"MessageType":"READY"})");
    // Nine posts: four from the first READY plus five from the second, which adds the Gear hint.
    ASSERT_TRUE(run.WaitForPosts(9)) << run.Process().StdErr();
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
    auto posts = run.Posts();
    // Only the second READY's posts are checked; the configuration still carries frueher from the
    // first load.
    ExpectPosts(std::vector<nlohmann::json>(posts.begin() + 4, posts.end()),
                {{"MESSAGE", LoadFailed, true},
                 {"MESSAGE", Gear},
                 {"VERSION", NM_VERSION_TEXT},
                 {"CONFIGURATION", Json("./Nebelmoor", "frueher")},
                 {"FORUMMESSAGE", PostHtml}});
}

} // namespace
