// CONFIGURATION through the real executable: the folder checks, their texts, and the saved file.
#include "LauncherRun.hpp"
#include "ParamName.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nm::test::LauncherRun;

namespace {

const std::string TransferError = "Fehler bei der internen Übermittlung der Konfiguration. Bitte melden!";

nlohmann::json Configuration(const nlohmann::json& cuo, const nlohmann::json& uo)
{
    return {{"MessageType", "CONFIGURATION"},
            {"Message", nlohmann::json{{"ClassicUOLauncherPath", cuo}, {"UltimaOnlinePath", uo}}.dump()}};
}

class ConfigurationTest : public testing::Test {
protected:
    void SetUp() override
    {
        run.Start();
        ASSERT_TRUE(run.WaitFor([](const auto& ops) {
            for (const auto& op : ops)
                if (op.value("op", "") == "created") return true;
            return false;
        }));
        folder = fs::canonical(run.Folder());
    }

    // Sends one page message, waits for the given number of posts and ends the run, so that
    // everything the message caused has been posted.
    std::vector<nlohmann::json> Exchange(const std::string& text, std::size_t posts)
    {
        run.Send(text);
        EXPECT_TRUE(run.WaitForPosts(posts)) << run.Process().StdErr();
        run.Send(R"({"MessageType":"EXIT"})");
        EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
        return run.Posts();
    }

    std::string Shown(const std::string& path) const { return (folder / path).string(); }

    LauncherRun run;
    fs::path folder;
};

struct RefusedCase {
    std::string Text;
    std::string Answer;
};

class ConfigurationRefused : public ConfigurationTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ConfigurationRefused, AnswersOneTextAndSavesNothing)
{
    auto posts = Exchange(GetParam().Text, 1);
    EXPECT_EQ(posts, std::vector<nlohmann::json>{nm::test::Message("MESSAGE", std::nullopt, GetParam().Answer)});
    EXPECT_FALSE(fs::exists(run / "config.json"));
    EXPECT_FALSE(fs::exists(run / "Nebelmoor"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationRefused,
    testing::Values(RefusedCase{R"({"MessageType":"CONFIGURATION"})", TransferError},
                    RefusedCase{R"({"MessageType":"CONFIGURATION","Message":null})", TransferError},
                    RefusedCase{R"({"MessageType":"CONFIGURATION","Message":"null"})", TransferError},
                    RefusedCase{Configuration("", "./Nebelmoor/client").dump(),
                                "Der Pfad zu ClassicUO Launcher darf nicht leer sein!"},
                    RefusedCase{Configuration(nullptr, "./Nebelmoor/client").dump(),
                                "Der Pfad zu ClassicUO Launcher darf nicht leer sein!"}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.Text); });

TEST_F(ConfigurationTest, AFileInPlaceOfTheLauncherFolderStopsBeforeTheSecondFolder)
{
    nm::test::WriteFile(run / "blocker", "x");
    auto posts = Exchange(Configuration("./blocker", "./Nebelmoor/client").dump(), 1);
    EXPECT_EQ(posts,
              std::vector<nlohmann::json>{nm::test::Message("MESSAGE", std::nullopt,
                                                            "Der Pfad zu ClassicUO Launcher '" + Shown("./blocker") +
                                                                "' muss auf ein Verzeichnis zeigen!")});
    EXPECT_FALSE(fs::exists(run / "Nebelmoor"));
    EXPECT_FALSE(fs::exists(run / "config.json"));
}

class ConfigurationEmptySecond : public ConfigurationTest, public testing::WithParamInterface<nlohmann::json> {};

TEST_P(ConfigurationEmptySecond, CreatesTheFirstFolderAndRefusesTheSecond)
{
    auto posts = Exchange(Configuration("./CUO", GetParam()).dump(), 2);
    EXPECT_EQ(run.MessageTexts(), (std::vector<std::string>{"Der Pfad zu ClassicUO Launcher '" + Shown("./CUO") +
                                                                "' existiert noch nicht und wurde angelegt.",
                                                            "Der Pfad zu Ultima Online darf nicht leer sein!"}));
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_TRUE(fs::is_directory(run / "CUO"));
    EXPECT_FALSE(fs::exists(run / "config.json"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationEmptySecond, testing::Values(nlohmann::json(""), nlohmann::json(nullptr)),
                         [](const auto& info) { return std::string(info.param.is_null() ? "Null" : "EmptyText"); });

TEST_F(ConfigurationTest, MissingFoldersAreCreatedInOrderAndTheSavedFileIsTheEcho)
{
    nm::test::TempDir outside;
    const std::string absolute = (outside / "tief" / "unten" / "client").string();
    auto posts = Exchange(Configuration("./Nebelmoor", absolute).dump(), 4);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(run.MessageTexts(), (std::vector<std::string>{"Der Pfad zu ClassicUO Launcher '" + Shown("./Nebelmoor") +
                                                                "' existiert noch nicht und wurde angelegt.",
                                                            "Der Pfad zu Ultima Online '" + absolute +
                                                                "' existiert noch nicht und wurde angelegt.",
                                                            "Konfiguration gespeichert"}));
    EXPECT_TRUE(fs::is_directory(run / "Nebelmoor"));
    EXPECT_TRUE(fs::is_directory(absolute));
    ASSERT_EQ(posts[3].at("MessageType"), "CONFIGURATION");
    const std::string echo = posts[3].at("Message");
    EXPECT_EQ(echo,
              "{\n  \"ClassicUOLauncherPath\": \"./Nebelmoor\",\n  \"UltimaOnlinePath\": \"" + absolute + "\"\n}");
    EXPECT_EQ(nm::test::ReadFile(run / "config.json"), echo);
}

TEST_F(ConfigurationTest, ExistingFoldersGetNoTextAndLowerCaseNamesAreRead)
{
    fs::create_directories(run / "a" / "b");
    auto posts = Exchange(nlohmann::json{{"MessageType", "CONFIGURATION"},
                                         {"Message", R"({"classicuolauncherpath":"a","ultimaonlinepath":"a/b"})"}}
                              .dump(),
                          2);
    EXPECT_EQ(run.MessageTexts(), std::vector<std::string>{"Konfiguration gespeichert"});
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].at("Message"), "{\n  \"ClassicUOLauncherPath\": \"a\",\n  \"UltimaOnlinePath\": \"a/b\"\n}");
}

struct UncreatableCase {
    std::string Title;
    std::string LauncherPath;
    std::string ClientPath;
    // Else the launcher's folder cannot be created; then the client folder is not tested.
    bool ClientRefused;
    std::string Reason;
};

class ConfigurationUncreatable : public ConfigurationTest, public testing::WithParamInterface<UncreatableCase> {};

// A folder that cannot be created is refused with the reason; nothing is saved and the launcher runs
// on (it still ends through EXIT).
TEST_P(ConfigurationUncreatable, IsRefusedWithTheReasonAndTheLauncherRunsOn)
{
    const auto& c = GetParam();
    nm::test::WriteFile(run / "blocker", "x");
    std::vector<std::string> expected;
    if (c.ClientRefused)
        expected.push_back("Der Pfad zu ClassicUO Launcher '" + Shown(c.LauncherPath) +
                           "' existiert noch nicht und wurde angelegt.");
    expected.push_back(c.ClientRefused ? "Der Pfad zu Ultima Online '" + Shown(c.ClientPath) + "' "
                                       : "Der Pfad zu ClassicUO Launcher '" + Shown(c.LauncherPath) + "' ");
    expected.back() += "konnte nicht angelegt werden: " + c.Reason;
    Exchange(Configuration(c.LauncherPath, c.ClientPath).dump(), expected.size());
    EXPECT_EQ(run.MessageTexts(), expected);
    EXPECT_EQ(run.Posts().size(), expected.size());
    EXPECT_FALSE(fs::exists(run / "config.json"));
    EXPECT_FALSE(fs::exists(run / "client")) << "the client folder was tested after the launcher's failed";
    EXPECT_FALSE(fs::exists(run / "CUO"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationUncreatable,
    testing::Values(UncreatableCase{"LauncherBelowAFile", "blocker/sub", "client", false, "Not a directory"},
                    UncreatableCase{"ClientBelowAFile", "Spiel", "blocker/tief/client", true, "Not a directory"},
                    // The system would end the name at the NUL and create "CUO" instead.
                    UncreatableCase{"NulInTheName", std::string("CUO\0x", 5), "client", false, "Invalid argument"}),
    [](const auto& info) { return info.param.Title; });

TEST_F(ConfigurationTest, ADotDotSegmentIsShownButCreatesOnlyTheConfiguredFolder)
{
    auto posts = Exchange(Configuration("weg/../Spiel", "Spiel/client").dump(), 4);
    EXPECT_EQ(run.MessageTexts()[0], "Der Pfad zu ClassicUO Launcher '" + Shown("weg/../Spiel") +
                                         "' existiert noch nicht und wurde angelegt.");
    EXPECT_TRUE(fs::is_directory(run / "Spiel" / "client"));
    EXPECT_FALSE(fs::exists(run / "weg"));
}

} // namespace
