// CONFIGURATION through the real executable: the folder checks, their texts, and the saved file.
#include "LauncherRun.hpp"
#include "ParamName.hpp"
#include "SmallTmpfs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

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
        ASSERT_TRUE(run.WaitFor(LauncherRun::Created));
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
    // "<folder>" stands for the launcher's folder.
    std::string Answer;
};

class ConfigurationRefused : public ConfigurationTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ConfigurationRefused, AnswersOneTextAndSavesNothing)
{
    std::string answer = GetParam().Answer;
    if (const auto at = answer.find("<folder>"); at != std::string::npos)
        answer.replace(at, std::string("<folder>").size(), folder.string());
    auto posts = Exchange(GetParam().Text, 1);
    EXPECT_EQ(posts, std::vector<nlohmann::json>{nm::test::Message("MESSAGE", std::nullopt, answer)});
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
                                "Der Pfad zu ClassicUO Launcher darf nicht leer sein!"},
                    // The mirror's clean-up would move the launcher, or the ClassicUO Launcher, away.
                    // "wwwroot" is there already, so its check gives no text of its own.
                    RefusedCase{Configuration("wwwroot", "./").dump(),
                                "Der Pfad zu Ultima Online '<folder>/./' darf nicht der Ordner des Launchers sein!"},
                    RefusedCase{Configuration("wwwroot", "wwwroot/assets/..").dump(),
                                "Der Pfad zu Ultima Online '<folder>/wwwroot/assets/..' darf nicht der Ordner des "
                                "ClassicUO Launchers sein!"}),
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

// CONFIGURATION whose save fails: the reason is sent as for a failed load, and nothing of a
// successful save follows; config.json stays byte for byte, no temporary file stays, the next READY
// reports the file's values and the launcher runs on to EXIT.
class ConfigurationSaveFails : public testing::Test {
protected:
    const std::string written = "{\"UltimaOnlinePath\": \"Alt/client\",\r\n \"ClassicUOLauncherPath\": \"Alt\"}\r\n";
    const std::string fileValues =
        "{\n  \"ClassicUOLauncherPath\": \"Alt\",\n  \"UltimaOnlinePath\": \"Alt/client\"\n}";

    // The run's folder: the old and the new folders there, config.json as the player wrote it.
    void Prepare(LauncherRun& run)
    {
        fs::create_directories(run / "Alt" / "client");
        fs::create_directories(run / "Neu" / "client");
        nm::test::WriteFile(run / "config.json", written);
    }

    // The posts that READY caused from the given one on; waits for the forum's, the last.
    static std::vector<nlohmann::json> Ready(LauncherRun& run)
    {
        const std::size_t before = run.Posts().size();
        run.Send(R"({"MessageType":"READY"})");
        EXPECT_TRUE(run.WaitFor([&](const auto&) {
            const auto posts = run.Posts();
            return posts.size() > before && posts.back().at("MessageType") == "FORUMMESSAGE";
        })) << run.Process().StdErr();
        const auto posts = run.Posts();
        return {posts.begin() + static_cast<std::ptrdiff_t>(before), posts.end()};
    }

    // Sends the new configuration, expects the failure with the reason and then the file's values.
    void SaveFails(LauncherRun& run, const std::string& reason)
    {
        ASSERT_EQ(Ready(run).at(2).at("Message"), fileValues);
        const std::size_t before = run.Posts().size();
        run.Send(Configuration("Neu", "Neu/client").dump());
        ASSERT_TRUE(run.WaitForPosts(before + 1)) << run.Process().StdErr();
        const std::string text = run.Posts().at(before).at("Message");
        EXPECT_TRUE(text.starts_with("Fehler beim Speichern der Konfiguration: ")) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;

        const auto answers = Ready(run);
        ASSERT_EQ(run.Posts().size(), before + 1 + answers.size()) << "more than the failure was sent";
        const std::string folder = fs::canonical(run.Folder()).string();
        EXPECT_EQ(answers.at(0).at("Message"), "Konfigurationsdatei erfolgreich geladen: " + folder + "/config.json");
        EXPECT_EQ(answers.at(2).at("MessageType"), "CONFIGURATION");
        EXPECT_EQ(answers.at(2).at("Message"), fileValues);
        run.Send(R"({"MessageType":"EXIT"})");
        EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
        EXPECT_EQ(nm::test::ReadFile(run / "config.json"), written);
        EXPECT_FALSE(fs::exists(run / ".config.json.tmp"));
    }
};

TEST_F(ConfigurationSaveFails, OnAFullDisk)
{
    // Room for the launcher and its module, and a few MiB more.
    nm::test::SmallTmpfs volume(fs::file_size(NM_LAUNCHER_EXE) + fs::file_size(NM_HEADLESS_MODULE) + 8 * 1024 * 1024);
    if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    LauncherRun::Options options;
    options.Folder = volume / "launcher";
    LauncherRun run(options);
    Prepare(run);
    run.Start();
    ASSERT_TRUE(run.WaitFor(LauncherRun::Created));
    volume.Fill();
    SaveFails(run, "No space left on device");
}

TEST_F(ConfigurationSaveFails, InAFolderTheLauncherMayNotWrite)
{
    LauncherRun::Options options;
    // Root may write anywhere: the launcher runs as a user of its own then.
    if (geteuid() == 0) options.User = 65534;
    LauncherRun run(options);
    Prepare(run);
    run.Start();
    ASSERT_TRUE(run.WaitFor(LauncherRun::Created));
    // Once the log is open: from now on nothing can be created in the folder.
    fs::permissions(run.Folder(), fs::perms(0555));
    SaveFails(run, "Permission denied");
    fs::permissions(run.Folder(), fs::perms::owner_all);
}

} // namespace
