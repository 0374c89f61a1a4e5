// A whole LOGIN through the real launcher: the login with the real OpenID Connect provider and the
// stand-in browser, the client files from Apache httpd with mod_dav on the cloud's loopback port
// (in front of the cloud's WebFinger and drives stand-in), then the plug-in from the GitHub stand-ins.
#include "ApacheDavServer.hpp"
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"
#include "OidcProvider.hpp"
#include "PageTexts.hpp"
#include "StandInCloud.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <set>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::ApacheDavServer;
using nm::test::HttpRoute;
using nm::test::LauncherRun;
using nm::test::LocalHttpServer;
using nm::test::Login;
using nm::test::SyncDone;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The text that ends a successful LOGIN in these tests; its v2 matches the tag that githubApi
// serves.
const std::string PluginStored = "NMCUOPlugin 'v2' erfolgreich abgelegt";
const std::string ReleasePath = "/repos/Brannock/NMCUOPlugin/releases/latest";
// githubApi serves the release JSON at ReleasePath, and that JSON points at githubWeb's AssetPath.
const std::string AssetPath = "/Brannock/NMCUOPlugin/releases/download/v2/NMCUOPlugin.zip";

// Maps each regular file below folder to its content, keyed by its path relative to folder with
// '/' separators. Folders, including empty ones, and any path containing ".DAV" are left out of
// the comparison.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_regular_file() && relative.find(".DAV") == std::string::npos)
            files[relative] = nm::test::ReadFile(entry.path());
    }
    return files;
}

// Builds the plug-in zip holding one dll whose content, "dll v2", is checked after a LOGIN.
std::string PluginArchive()
{
    nm::test::TempDir content;
    nm::test::WriteFile(content / "NMCUOPlugin.dll", "dll v2");
    return nm::test::ZipFolder(content.Path());
}

// The loopback launcher; as the given user when there is one.
LauncherRun::Options LoopbackLauncher(std::optional<int> user = std::nullopt)
{
    // PATH is replaced so that the launcher finds the browser command the test provides. User
    // stays empty unless a uid is given.
    LauncherRun::Options options;
    options.Executable = NM_LOOPBACK_LAUNCHER_EXE;
    options.Environment["PATH"] = nm::test::PathWithStandInBrowser();
    options.User = user;
    return options;
}

class ClientFilesLoginTest : public ::testing::Test {
protected:
    // Subclasses pass other launcher options, such as another user.
    explicit ClientFilesLoginTest(LauncherRun::Options options = LoopbackLauncher()) : run(std::move(options)) {}

    // Members are built in declaration order: world needs space, and client needs run, so each
    // stays below what it uses.
    nm::test::OidcProvider provider;
    nm::test::StandInCloud cloud;
    nm::test::TempDir space;
    fs::path world = space / "Nebelmoor";
    // Stays null until StartDav, so a test can write its cloud files first.
    std::unique_ptr<ApacheDavServer> dav;
    // Both GitHub servers listen on the fixed NM_LOOPBACK_* ports that the loopback launcher
    // calls.
    LocalHttpServer githubApi{{}, NM_LOOPBACK_GITHUB_API_PORT};
    LocalHttpServer githubWeb{{}, NM_LOOPBACK_GITHUB_WEB_PORT};
    LauncherRun run;
    fs::path client = run / "Nebelmoor" / "client";

    void SetUp() override
    {
        // WebFinger names the OpenID Connect provider's issuer and client id, which the login
        // uses.
        cloud.SetWebFinger(nm::test::StandInCloud::WebFingerDocument(provider.Issuer(), provider.ClientId()));
        // The one drive listed has the id space-7, which gives the WebDAV paths under
        // /dav/spaces/space-7.
        cloud.SetRoutes({{.Path = "/graph/v1.0/me/drives",
                          .Body = R"({"value":[{"id":"space-7","name":"+client","driveAlias":"project/client"}]})"}});
        githubApi.SetRoutes(
            {{.Path = ReleasePath,
              .Body = R"({"tag_name":"v2","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":")" +
                      githubWeb.Url(AssetPath) + R"("}]})"}});
        // The asset route serves the zip built by PluginArchive.
        githubWeb.SetRoutes({{.Path = AssetPath, .Body = PluginArchive()}});
    }

    void StartDav(std::vector<std::string> getsFrom = {})
    {
        // Serves space over WebDAV on the loopback cloud port, in front of the cloud's origin.
        // GetsFrom sends GETs of the named paths to other URLs.
        dav = std::make_unique<ApacheDavServer>(ApacheDavServer::Options{.Space = space.Path(),
                                                                         .Token = "",
                                                                         .GetsFrom = std::move(getsFrom),
                                                                         .Front = cloud.Origin(),
                                                                         .Port = NM_LOOPBACK_CLOUD_PORT});
        // Sets the WebDAV properties of the files already written, which is why tests call
        // StartDav only after writing them.
        dav->SetProperties();
    }

    // Counts page texts equal to text, so a text that repeats across two LOGINs can be awaited by
    // its number.
    std::size_t Count(const std::string& text) const
    {
        auto texts = run.MessageTexts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    bool WaitForText(const std::string& text, std::size_t count)
    {
        // Waits up to 120 s, as a LOGIN with downloads can take long.
        return run.WaitFor([&](const auto&) { return Count(text) >= count; }, 120s);
    }

    std::vector<std::string> DavLines(const std::string& method) const
    {
        std::vector<std::string> lines;
        // Keeps access log lines of the given method whose target lies under /dav/.
        for (const auto& line : dav->AccessLog())
            if (line.starts_with(method + " /dav/")) lines.push_back(line);
        return lines;
    }
};

TEST_F(ClientFilesLoginTest, LoginMirrorsTheClientFilesThenUpdatesThePlugin)
{
    // A map file of 5 MiB plus 3 bytes must arrive whole, since Tree compares its full content.
    const std::string big(5 * 1024 * 1024 + 3, 'n');
    nm::test::WriteFile(world / "Read me & more.txt", "hello");
    nm::test::WriteFile(world / "data" / "M\xC3\xBChle.mul", "mill");
    nm::test::WriteFile(world / "data" / "maps" / "map 0.mul", big);
    // stale.mul is missing from the cloud, so it must move into REMOVED and replace the older copy
    // there.
    nm::test::WriteFile(client / "data" / "stale.mul", "stale");
    nm::test::WriteFile(client / "REMOVED" / "data" / "stale.mul", "older");
    // The screenshots folder holds no cloud files, so it must be left as it is.
    nm::test::WriteFile(client / "screenshots" / "mine.png", "mine");
    StartDav();

    run.Start({"--no-self-update"});
    run.Send(Login);
    ASSERT_TRUE(WaitForText(PluginStored, 1)) << ::testing::PrintToString(run.MessageTexts());

    auto texts = run.MessageTexts();
    // Gives a text's index in texts, or texts.size() when the text is absent.
    auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
    std::string stale = (client / "data" / "stale.mul").string();
    std::string move = "Datei existiert nicht in der Cloud und wird verschoben: " + stale + " => " +
                       (client / "REMOVED" / "data" / "stale.mul").string();
    EXPECT_LT(at("Starte Login Flow"), at("Frage Daten bei der Cloud an"));
    EXPECT_LT(at("Frage Daten bei der Cloud an"), at(move));
    // The move text must come directly before SyncDone.
    EXPECT_EQ(at(move) + 1, at(SyncDone));
    EXPECT_LT(at(SyncDone), at("Prüfe auf neue Version des NMCUOPlugin..."));

    std::vector<json> counts;
    std::vector<std::string> current;
    for (const auto& post : run.Posts()) {
        if (post.at("MessageType") == "FILECOUNT") counts.push_back(post.at("Value"));
        if (post.at("MessageType") == "CURRENTFILE") current.push_back(post.at("Message"));
    }
    // Exactly one FILECOUNT, of the three cloud files, and one CURRENTFILE per downloaded file.
    EXPECT_THAT(counts, ElementsAre(3));
    EXPECT_EQ(current.size(), 3u);
    EXPECT_THAT(current, Contains((client / "data" / "maps" / "map 0.mul").string()));

    std::map<std::string, std::string> expected{{"Read me & more.txt", "hello"},
                                                {"data/M\xC3\xBChle.mul", "mill"},
                                                {"data/maps/map 0.mul", big},
                                                {"REMOVED/data/stale.mul", "stale"},
                                                {"screenshots/mine.png", "mine"}};
    // The client tree must hold the mirrored files, the moved stale file and the player's own
    // screenshot.
    EXPECT_EQ(Tree(client), expected);
    EXPECT_EQ(nm::test::ReadFile(run / "Nebelmoor" / "NMCUOPlugin" / "NMCUOPlugin.dll"), "dll v2");
    // One listing of each of the three collections.
    std::multiset<std::string> listed;
    for (const auto& line : DavLines("PROPFIND"))
        listed.insert(line.substr(0, line.find(' ', std::string("PROPFIND ").size())));
    const std::string worldListing = "PROPFIND /dav/spaces/space-7/Nebelmoor";
    EXPECT_THAT(listed, ::testing::UnorderedElementsAre(worldListing, worldListing + "/data/",
                                                        worldListing + "/data/maps/"));

    // Every WebDAV request carried the login's one bearer token; neither the log nor the request
    // dump shows it.
    std::set<std::string> tokens;
    for (const auto& line : dav->AccessLog()) {
        // The test's own PROPPATCH requests and the WebFinger request before the login left out.
        if (line.starts_with("PROPPATCH ") || line.find(" /dav/") == std::string::npos) continue;
        auto bearer = line.find(" Bearer ");
        ASSERT_NE(bearer, std::string::npos) << line;
        // " Bearer " has 8 characters, so the token is the rest of the line.
        tokens.insert(line.substr(bearer + 8));
    }
    ASSERT_EQ(tokens.size(), 1u);
    const std::string& token = *tokens.begin();
    // A token of at least 20 characters makes the absence checks on the log and standard output
    // meaningful.
    EXPECT_GE(token.size(), 20u);
    EXPECT_THAT(run.Log(), Not(HasSubstr(token)));
    EXPECT_THAT(run.Process().StdOut(), Not(HasSubstr(token)));
    EXPECT_THAT(run.Process().StdOut(), HasSubstr("Space '+client' ('project/client') hat die Id 'space-7'"));
}

TEST_F(ClientFilesLoginTest, SecondLoginAsksNoDrivesAndDownloadsOnlyTheChangedFile)
{
    nm::test::WriteFile(world / "a.mul", "a");
    nm::test::WriteFile(world / "data" / "b.mul", "b");
    StartDav();
    run.Start({"--no-self-update"});
    run.Send(Login);
    ASSERT_TRUE(WaitForText(PluginStored, 1)) << ::testing::PrintToString(run.MessageTexts());
    // The first LOGIN downloads both files, a.mul and data/b.mul.
    EXPECT_EQ(DavLines("GET").size(), 2u);

    nm::test::WriteFile(world / "data" / "b.mul", "b changed");
    // Properties are set again, naming the rewritten file, before the second LOGIN.
    dav->SetProperties({"Nebelmoor/data/b.mul"});
    run.Send(Login);
    ASSERT_TRUE(WaitForText(SyncDone, 2)) << ::testing::PrintToString(run.MessageTexts());

    auto gets = DavLines("GET");
    ASSERT_EQ(gets.size(), 3u);
    // The one new GET must be for the changed file.
    EXPECT_THAT(gets.back(), StartsWith("GET /dav/spaces/space-7/Nebelmoor/data/b.mul "));
    EXPECT_EQ(nm::test::ReadFile(client / "data" / "b.mul"), "b changed");
    std::size_t drives = 0;
    for (const auto& request : cloud.Server().Requests())
        if (request.Target.starts_with("/graph/v1.0/me/drives")) ++drives;
    // The drives lookup is made once across both LOGINs.
    EXPECT_EQ(drives, 1u);
}

// A launcher that ends while it downloads leaves its temporary file; the next mirror removes it and
// never moves it into "REMOVED".
struct InterruptionCase {
    std::string Name;
    // Ends the running launcher while its download is still in progress.
    std::function<void(LauncherRun&)> Interrupt;
};

// Lets googletest print a case by its name.
void PrintTo(const InterruptionCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ClientFilesInterruptedTest : public ClientFilesLoginTest,
                                   public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(ClientFilesInterruptedTest, TheNextMirrorRemovesTheCutShortDownload)
{
    const std::string big(2 * 1024 * 1024, 'b');
    // 2 MiB in 64 KiB chunks sent one second apart takes about 32 s, which leaves time to
    // interrupt mid-download.
    LocalHttpServer slow({{.Path = "/big.mul", .Body = big, .ChunkSize = 64 * 1024, .ChunkIntervalSeconds = 1}});
    nm::test::WriteFile(world / "big.mul", big);
    StartDav({"Nebelmoor/big.mul=" + slow.Url("/big.mul")});

    run.Start({"--no-self-update"});
    run.Send(Login);
    auto downloading = [&] {
        // The error_code overloads keep the check from throwing while client does not exist yet.
        std::error_code missing;
        return fs::exists(client, missing) && !fs::is_empty(client, missing);
    };
    ASSERT_TRUE(run.WaitFor([&](const auto&) { return downloading(); }, 120s)) << run.Process().StdErr();
    GetParam().Interrupt(run);
    // ASSERT_TRUE on the optional checks only that the process ended, not its exit code.
    ASSERT_TRUE(run.WaitExit(30s));
    const auto left = Tree(client);
    // Exactly one file must be left, and it must not be named big.mul: it is the partial download
    // under another name.
    ASSERT_EQ(left.size(), 1u);
    ASSERT_NE(left.begin()->first, "big.mul") << "the download was not cut short";

    // The second run serves the whole body at once.
    slow.SetRoutes({{.Path = "/big.mul", .Body = big}});
    run.Start({"--no-self-update"});
    run.Send(Login);
    ASSERT_TRUE(WaitForText(PluginStored, 1)) << ::testing::PrintToString(run.MessageTexts());

    // Only big.mul must remain, with nothing moved into REMOVED.
    EXPECT_EQ(Tree(client), (std::map<std::string, std::string>{{"big.mul", big}}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClientFilesInterruptedTest,
    ::testing::Values(InterruptionCase{"Exit", [](LauncherRun& run) { run.Send(R"({"MessageType":"EXIT"})"); }},
                      InterruptionCase{"Sigterm", [](LauncherRun& run) { kill(run.Process().Pid(), SIGTERM); }}),
    [](const auto& info) { return info.param.Name; });

// Files and folders of the player that the launcher, running as another user, may not read, write
// or list: each is passed over, the mirror ends normally and the LOGIN goes on to the plug-in.
struct AccessCase {
    std::string Name;
    // Files in the cloud folder, by path and content.
    std::map<std::string, std::string> World;
    // Files written into the client folder before the launch.
    std::map<std::string, std::string> Local;
    // The local file or folder whose mode is set, and the mode.
    std::string Restricted;
    fs::perms Mode;
    // The paths below the client folder that page texts name as passed over, in order.
    std::vector<std::string> Shown;
    // The client folder afterwards, besides good.mul.
    std::map<std::string, std::string> Afterwards;
    // "<n> von <m>" of the text on the listed files left as they were; empty when all were mirrored.
    std::string NotMirrored;
};

void PrintTo(const AccessCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ClientFilesAccessTest : public ClientFilesLoginTest, public ::testing::WithParamInterface<AccessCase> {
protected:
    // Root may read and write anything: the launcher runs as a user of its own then.
    ClientFilesAccessTest()
        : ClientFilesLoginTest(LoopbackLauncher(geteuid() == 0 ? std::optional(65534) : std::nullopt))
    {
    }
};

TEST_P(ClientFilesAccessTest, WhatTheLauncherMayNotTouchIsPassedOver)
{
    const AccessCase& c = GetParam();
    nm::test::WriteFile(world / "good.mul", "good");
    for (const auto& [file, content] : c.World)
        nm::test::WriteFile(world / file, content);
    for (const auto& [file, content] : c.Local)
        nm::test::WriteFile(client / file, content);
    // The mode is set before the launch, so the launcher meets it from its first access.
    fs::permissions(client / c.Restricted, c.Mode);
    StartDav();

    run.Start({"--no-self-update"});
    run.Send(Login);
    ASSERT_TRUE(WaitForText(PluginStored, 1)) << ::testing::PrintToString(run.MessageTexts()) << run.Process().StdErr();

    auto texts = run.MessageTexts();
    auto done = std::find(texts.begin(), texts.end(), SyncDone);
    ASSERT_NE(done, texts.end());
    // done is not the first text, so reading done - 1 stays in range.
    ASSERT_NE(done, texts.begin());
    if (c.NotMirrored.empty())
        EXPECT_THAT(texts, Not(Contains(StartsWith("Nicht abgeglichen: "))));
    else
        EXPECT_EQ(*(done - 1), "Nicht abgeglichen: " + c.NotMirrored + " Dateien");
    // Each skip text must name its path and Permission denied, in the order of Shown.
    std::vector<std::string> skipped;
    for (const auto& text : texts)
        if (text.starts_with("Datei wird übersprungen: ")) skipped.push_back(text);
    std::vector<std::string> expectedTexts;
    for (const auto& shown : c.Shown)
        expectedTexts.push_back("Datei wird übersprungen: '" + (client / shown).string() + "': Permission denied");
    EXPECT_EQ(skipped, expectedTexts);
    // Owner rights are restored before Tree, which must read and list everything left.
    fs::permissions(client / c.Restricted, fs::perms::owner_all);
    std::map<std::string, std::string> expected = c.Afterwards;
    expected["good.mul"] = "good";
    EXPECT_EQ(Tree(client), expected);
}

// 0555 keeps reading and listing but allows no writes; 0333 allows writing and entering but no
// listing; none allows nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ClientFilesAccessTest,
                         ::testing::Values(AccessCase{"UnreadableListedFile",
                                                      {{"a.mul", "cloud"}},
                                                      {{"a.mul", "local"}},
                                                      "a.mul",
                                                      fs::perms::none,
                                                      {"a.mul"},
                                                      {{"a.mul", "local"}},
                                                      "1 von 2"},
                                           // Nothing comes in, and the player's own file cannot be moved out.
                                           AccessCase{"UnwritableListedFolder",
                                                      {{"data/b.mul", "b"}},
                                                      {{"data/mine.txt", "mine"}},
                                                      "data",
                                                      fs::perms(0555),
                                                      {"data/b.mul", "data/mine.txt"},
                                                      {{"data/mine.txt", "mine"}},
                                                      "1 von 2"},
                                           // Only folders with listed files are looked into.
                                           AccessCase{"UnlistableUnlistedFolder",
                                                      {},
                                                      {{"private/secret.txt", "secret"}},
                                                      "private",
                                                      fs::perms::none,
                                                      {},
                                                      {{"private/secret.txt", "secret"}},
                                                      ""},
                                           // The file goes in, but what else the folder holds cannot be seen.
                                           AccessCase{"UnlistableListedFolder",
                                                      {{"data/b.mul", "b"}},
                                                      {{"data/old.mul", "old"}},
                                                      "data",
                                                      fs::perms(0333),
                                                      {"data"},
                                                      {{"data/b.mul", "b"}, {"data/old.mul", "old"}},
                                                      ""}),
                         [](const auto& info) { return info.param.Name; });

// A config.json edited by hand to name the launcher's own folder as the Ultima Online folder: the
// mirror ends before it lists, downloads or moves anything (its clean-up would move the launcher into
// "REMOVED"), and the plug-in waits as after any ended mirror.
TEST_F(ClientFilesLoginTest, AClientFolderThatIsTheLauncherFolderEndsTheMirrorBeforeItTouchesAnything)
{
    nm::test::WriteFile(world / "a.mul", "a");
    StartDav();
    // config.json names "." as the Ultima Online folder, which resolves to the launcher's own
    // folder.
    nm::test::WriteFile(run / "config.json", R"({"ClassicUOLauncherPath": "./Nebelmoor", "UltimaOnlinePath": "."})");
    run.Start({"--no-self-update"});
    run.Send(R"({"MessageType":"READY"})");
    const std::string folder = fs::canonical(run.Folder()).string();
    // READY loads the config, and waiting for its text makes sure the file was read before the
    // snapshot.
    ASSERT_TRUE(WaitForText("Konfigurationsdatei erfolgreich geladen: " + folder + "/config.json", 1))
        << ::testing::PrintToString(run.MessageTexts());
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(run.Folder()))
            found.insert(entry.path().lexically_relative(run.Folder()).generic_string());
        return found;
    };
    const std::set<std::string> before = names();
    // The launcher executable's bytes are kept, so a move or change of it would show.
    const std::string launcher = nm::test::ReadFile(run / "NMLauncher");

    run.Send(Login);
    const std::string aborted = "Dateiabgleich abgebrochen: Der Pfad zu Ultima Online '" + folder +
                                "' darf nicht der Ordner des Launchers sein!";
    ASSERT_TRUE(WaitForText(aborted, 1)) << ::testing::PrintToString(run.MessageTexts()) << run.Process().StdErr();
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();

    const auto texts = run.MessageTexts();
    // The aborted text must be the last page text: no sync or plug-in step follows it.
    EXPECT_EQ(texts.back(), aborted) << "nothing follows the ended mirror";
    EXPECT_THAT(texts, Not(Contains(nm::test::SyncStart)));
    EXPECT_THAT(texts, Not(Contains("Prüfe auf neue Version des NMCUOPlugin...")));
    // The folder's names must be the same as before the LOGIN.
    EXPECT_EQ(names(), before);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), launcher);
    // No listing, download or GitHub request may have been made.
    EXPECT_TRUE(DavLines("PROPFIND").empty());
    EXPECT_TRUE(DavLines("GET").empty());
    EXPECT_TRUE(githubApi.Requests().empty());
    EXPECT_TRUE(githubWeb.Requests().empty());
}

} // namespace
