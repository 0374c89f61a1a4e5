// START through the real launcher and the headless window module, with the stand-in ClassicUO
// Launcher and, where it is downloaded, a stand-in of GitHub's web host on its loopback port.
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"
#include "SmallTmpfs.hpp"
#include "StandInClassicUO.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::HttpRoute;
using nm::test::LauncherRun;
using nm::test::LocalHttpServer;
using nm::test::StandInClassicUO;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

const std::string ArchivePath = "/ClassicUO/deploy/releases/latest/download/ClassicUOLauncher-linux-x64-release.zip";
const std::string Downloading = "Client nicht vorhanden - wird heruntergeladen...";
const std::string Stored = "ClassicUO Launcher erfolgreich abgelegt";
// Ends at the opening quote, so tests match the start with StartsWith and the reason separately
// with HasSubstr.
const std::string NotStored = "Der ClassicUO Launcher konnte nicht abgelegt werden: '";
// Sent by the Exit interruption case; other tests write the same JSON inline.
const std::string Exit = R"({"MessageType":"EXIT"})";

// Builds the START message for a server's value, e.g. Start(2) gives
// {"MessageType":"START","Value":2}.
std::string Start(int value)
{
    return R"({"MessageType":"START","Value":)" + std::to_string(value) + "}";
}

// One START parameter: the value sent, the first text the page must show, and the profile name,
// host and port the create-profile call must carry.
struct Server {
    int value;
    std::string startText;
    std::string profile;
    std::string host;
    int port;

    // Lets gtest name a failing parameter by its profile instead of dumping its bytes.
    friend void PrintTo(const Server& server, std::ostream* out) { *out << server.profile; }
};

// The hosts lie under the reserved .invalid top-level domain; the tests only compare them as
// arguments.
const Server LiveServer{1, "Starte den ClassicUO Client", "Nebelmoor", "live.invalid", 2593};
const Server TestServer{2, "Starte den ClassicUO Client für den Testserver", "Nebelmoor Testserver", "test.invalid",
                        2595};

std::string Saving(const Server& server)
{
    return "Profil für '" + server.profile +
           "' wird im ClassicUOLauncher gespeichert; falls das Profil zum ersten Mal angelegt wird, öffnet sich der "
           "Launcher und erlaubt dir auf Wunsch deine Zugangsdaten zu hinterlegen";
}

std::string Starting(const Server& server)
{
    return "Profil '" + server.profile + "' wird im ClassicUOLauncher gestartet...";
}

// An op without an "op" key reads as the empty string through value's default, so it never matches
// a non-empty name.
bool Has(const std::vector<json>& ops, const std::string& name)
{
    for (const auto& op : ops)
        if (op.value("op", "") == name) return true;
    return false;
}

// The loopback launcher in a folder of its own with its window created; the ClassicUO Launcher
// folder is the default one beside it.
class StartTest : public ::testing::Test {
protected:
    // An immediately invoked lambda fills the options, because a member initializer needs a single
    // expression.
    LauncherRun run{[] {
        LauncherRun::Options options;
        options.Executable = NM_LOOPBACK_LAUNCHER_EXE;
        return options;
    }()};
    // Members initialize in declaration order, so run must stay above folder, and folder above
    // executable and standIn, which are derived from it.
    fs::path folder = run / "Nebelmoor";
    fs::path executable = folder / "ClassicUOLauncher";
    StandInClassicUO standIn{folder};

    void SetUp() override
    {
        // Starting the launcher and waiting for the window module's "created" op comes before any
        // test sends START; the ASSERT stops the test if the window never appears.
        run.Start();
        ASSERT_TRUE(run.WaitFor([](const auto& ops) { return Has(ops, "created"); }));
    }

    bool WaitForTexts(std::size_t count)
    {
        // Waits for at least count texts, so extra texts do not fail here; callers check the exact
        // list afterwards and assert on the false that a timeout returns.
        return run.WaitFor([&](const auto&) { return run.MessageTexts().size() >= count; });
    }

    // The create-profile arguments the launcher must pass for the server.
    std::vector<std::string> CreateProfile(const Server& server) const
    {
        // Compared element by element with ElementsAreArray, so order and spelling must match the
        // launcher's call exactly; uo-path uses the canonical run folder, so symlinks in the
        // temporary path are resolved first.
        return {"create-profile",
                "--name=" + server.profile,
                "--server=" + server.host,
                "--port=" + std::to_string(server.port),
                "--client-version=6.0.14.1",
                "--uo-path=" + (fs::canonical(run.Folder()) / "Nebelmoor" / "client").string(),
                "--encryption-type=0",
                "--set-default"};
    }

    // What a download left in the ClassicUO Launcher folder.
    std::vector<std::string> DownloadLeftovers() const
    {
        std::vector<std::string> names;
        // The error_code overload turns a missing folder into an empty list instead of an
        // exception.
        std::error_code error;
        // Only the top level of the folder is scanned, and only names that begin with a dot are
        // kept.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
        return names;
    }

    // What a download or an extraction left anywhere in the ClassicUO Launcher folder: download
    // folders and temporaries.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> names;
        std::error_code error;
        // Iteration stops at the first error rather than throwing, since increment takes the
        // error_code too.
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            // ".download-" is 10 characters, so a length of 16 matches exactly six more; the
            // player's ".download-mine" (14 characters) is therefore not counted.
            if ((name.starts_with(".download-") && name.size() == 16) || name.ends_with(".nm-extract"))
                names.push_back(fs::relative(it->path(), folder).string());
        }
        return names;
    }

    // Nothing further reaches the page or the window for a while.
    void ExpectQuietAfter(std::size_t ops)
    {
        // Callers pass run.Ops().size() as it is at the call; any op the launcher adds during the
        // two seconds fails the check.
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(run.Ops().size(), ops) << "the launcher went on after the start ended";
    }
};

class StartOnServer : public StartTest, public ::testing::WithParamInterface<Server> {};

TEST_P(StartOnServer, CreatesTheProfileThenPlaysAndClosesTheWindow)
{
    const Server& server = GetParam();
    StandInClassicUO::InstallAt(executable);
    run.Send(Start(server.value));
    // Two calls: create-profile, then play.
    ASSERT_TRUE(standIn.WaitForCalls(2, 30s));
    EXPECT_EQ(run.WaitExit(30s), 0);
    EXPECT_THAT(standIn.Calls(),
                ElementsAre(ElementsAreArray(CreateProfile(server)), ElementsAre("play", "--name=" + server.profile)));
    EXPECT_THAT(run.MessageTexts(), ElementsAre(server.startText, Saving(server), Starting(server)));
    // The window closes after a successful play start, and the launcher then exits with 0.
    EXPECT_TRUE(Has(run.Ops(), "close"));
    // The first start closes the log: the profile text is its last entry.
    EXPECT_THAT(run.Log(), HasSubstr("wird im ClassicUOLauncher gespeichert"));
    EXPECT_THAT(run.Log(), ::testing::Not(HasSubstr("wird im ClassicUOLauncher gestartet")));
}

// The name generator maps value 1 to "Live" and every other value to "Test".
INSTANTIATE_TEST_SUITE_P(Servers, StartOnServer, ::testing::Values(LiveServer, TestServer),
                         [](const auto& info) { return info.param.value == 1 ? "Live" : "Test"; });

// Archives as different tools write them all give the ClassicUO Launcher.
class StartDownload : public StartTest, public ::testing::WithParamInterface<nm::test::ZipTool> {};

TEST_P(StartDownload, AMissingClassicUOLauncherIsDownloadedThroughTheRedirectAndExtractedIntoItsFolder)
{
    nm::test::TempDir content;
    StandInClassicUO::InstallAt(content / "ClassicUOLauncher");
    nm::test::WriteFile(content / "keep.txt", "from the archive");
    LocalHttpServer objects(
        {HttpRoute{.Path = "/release.zip", .Body = nm::test::ZipFolder(content.Path(), GetParam())}});
    // The web host only redirects, so the launcher must follow the redirect to the objects server
    // to get the zip; each server is expected to see exactly one request.
    LocalHttpServer web({HttpRoute{.Path = ArchivePath, .RedirectTo = objects.Url("/release.zip")}},
                        NM_LOOPBACK_GITHUB_WEB_PORT);
    // keep.txt is also in the archive and must be overwritten; other.txt is not and must survive
    // the extraction.
    nm::test::WriteFile(folder / "keep.txt", "mine");
    nm::test::WriteFile(folder / "other.txt", "left alone");

    run.Send(Start(LiveServer.value));
    ASSERT_TRUE(standIn.WaitForCalls(2, 30s));
    EXPECT_EQ(run.WaitExit(30s), 0);
    EXPECT_THAT(run.MessageTexts(),
                ElementsAre(LiveServer.startText, Downloading, Stored, Saving(LiveServer), Starting(LiveServer)));
    EXPECT_THAT(standIn.Calls().at(0), ElementsAreArray(CreateProfile(LiveServer)));
    EXPECT_EQ(nm::test::ReadFile(folder / "keep.txt"), "from the archive");
    EXPECT_EQ(nm::test::ReadFile(folder / "other.txt"), "left alone");
    // Any dot-prefixed folder or file the download used must be gone once the start succeeds.
    EXPECT_THAT(DownloadLeftovers(), ::testing::IsEmpty());
    EXPECT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(objects.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tools, StartDownload, ::testing::Values(nm::test::ZipTool::InfoZip, nm::test::ZipTool::Bsdtar),
                         [](const auto& info) {
                             return info.param == nm::test::ZipTool::InfoZip ? "InfoZip" : "Bsdtar";
                         });

TEST_F(StartTest, AnArchiveWithoutTheExecutableEndsSilentlyAfterTheProfileText)
{
    nm::test::TempDir content;
    nm::test::WriteFile(content / "readme.txt", "no launcher here");
    // The archive is stored without an executable, so after the texts up to Saving no call is made
    // and the window stays open.
    LocalHttpServer web({HttpRoute{.Path = ArchivePath, .Body = nm::test::ZipFolder(content.Path())}},
                        NM_LOOPBACK_GITHUB_WEB_PORT);

    run.Send(Start(LiveServer.value));
    // Four texts: start, downloading, stored, saving.
    ASSERT_TRUE(WaitForTexts(4));
    EXPECT_THAT(run.MessageTexts(), ElementsAre(LiveServer.startText, Downloading, Stored, Saving(LiveServer)));
    ExpectQuietAfter(run.Ops().size());
    EXPECT_FALSE(Has(run.Ops(), "close"));
}

// A download that fails on the network or with an error status ends START with a text naming the
// error; the launcher keeps running.
struct FailedDownload {
    const char* Label;
    // A route always gets its own server on the fixed port; without one the launcher's connection
    // is refused.
    std::optional<HttpRoute> Route; // nothing: no server listens
    const char* Error;              // part of the text

    friend void PrintTo(const FailedDownload& c, std::ostream* out) { *out << c.Label; }
};

class StartDownloadFailure : public StartTest, public ::testing::WithParamInterface<FailedDownload> {};

TEST_P(StartDownloadFailure, IsReportedAndTheLauncherKeepsRunning)
{
    std::optional<LocalHttpServer> web;
    // The server lives in an optional, so the Offline case simply never constructs it.
    if (GetParam().Route) web.emplace(std::vector<HttpRoute>{*GetParam().Route}, NM_LOOPBACK_GITHUB_WEB_PORT);

    run.Send(Start(LiveServer.value));
    // Three texts: start, downloading, then the failure text.
    ASSERT_TRUE(WaitForTexts(3));
    const auto texts = run.MessageTexts();
    EXPECT_THAT(texts, ElementsAre(LiveServer.startText, Downloading,
                                   StartsWith("Der Download des ClassicUO Launchers ist fehlgeschlagen: '")));
    EXPECT_THAT(texts.back(), HasSubstr(GetParam().Error));
    ExpectQuietAfter(run.Ops().size());
    // A "message" op would be a crash box shown by the window module.
    EXPECT_FALSE(Has(run.Ops(), "message")) << "no crash box";
    EXPECT_FALSE(fs::exists(executable));
    EXPECT_THAT(DownloadLeftovers(), ::testing::IsEmpty());

    // The launcher keeps running after the failure, so only an explicit EXIT ends it.
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0);
}

// ErrorStatus serves only another path, so ArchivePath gets a 404; DroppedConnection sends part of
// a 100000-byte body and then drops the connection, and the error must name the requested path.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartDownloadFailure,
    ::testing::Values(FailedDownload{"ErrorStatus", HttpRoute{.Path = "/elsewhere"}, "404 (Not Found)"},
                      FailedDownload{"Offline", std::nullopt, ":47804"},
                      FailedDownload{
                          "DroppedConnection",
                          HttpRoute{.Path = ArchivePath, .Body = std::string(100000, 'z'), .DropAfter = 1000},
                          ArchivePath.c_str()}),
    [](const auto& info) { return std::string(info.param.Label); });

// The body is 1000 bytes sent in 10-byte chunks one second apart: 100 chunks, so the download is
// still running when EXIT arrives.
TEST_F(StartTest, ClosingTheWindowDuringTheDownloadEndsTheLauncherQuietly)
{
    // A body that would take a hundred seconds.
    LocalHttpServer web(
        {HttpRoute{.Path = ArchivePath, .Body = std::string(1000, 'z'), .ChunkSize = 10, .ChunkIntervalSeconds = 1}},
        NM_LOOPBACK_GITHUB_WEB_PORT);

    run.Send(Start(LiveServer.value));
    ASSERT_TRUE(WaitForTexts(2));
    // Waiting for a dot-prefixed entry in the folder makes sure the download has begun writing
    // before EXIT is sent.
    ASSERT_TRUE(run.WaitFor([&](const auto&) { return !DownloadLeftovers().empty(); }));
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0);
    EXPECT_FALSE(Has(run.Ops(), "message")) << "no crash box";
    EXPECT_THAT(run.MessageTexts(), ElementsAre(LiveServer.startText, Downloading));
    // Exiting mid-download must still remove the download's dot-prefixed entries.
    EXPECT_THAT(DownloadLeftovers(), ::testing::IsEmpty());
}

TEST_F(StartTest, ACreateProfileRunThatKeepsRunningEndsStartWithoutPlay)
{
    StandInClassicUO::InstallAt(executable);
    standIn.HangOn("create-profile");

    run.Send(Start(LiveServer.value));
    // The hanging process's pid shows that create-profile was really started.
    ASSERT_TRUE(standIn.HangingPid("create-profile", 30s));
    ASSERT_TRUE(WaitForTexts(2));
    EXPECT_THAT(run.MessageTexts(), ElementsAre(LiveServer.startText, Saving(LiveServer)));
    ExpectQuietAfter(run.Ops().size());
    // Only the create-profile call was recorded.
    EXPECT_EQ(standIn.Calls().size(), 1u) << "no play run";
    EXPECT_FALSE(Has(run.Ops(), "close"));
}

TEST_F(StartTest, AFailedPlayStartIsReportedAndTheWindowStaysOpen)
{
    StandInClassicUO::InstallAt(executable);
    // The executable is gone after create-profile, so the play start fails and the error text
    // names the executable's file name.
    standIn.VanishAfterCreateProfile();

    run.Send(Start(TestServer.value));
    ASSERT_TRUE(WaitForTexts(4));
    auto texts = run.MessageTexts();
    EXPECT_THAT(texts, ElementsAre(TestServer.startText, Saving(TestServer), Starting(TestServer),
                                   StartsWith("Fehler beim Starten: ")));
    EXPECT_THAT(texts.back(), HasSubstr(executable.filename().string()));
    EXPECT_EQ(standIn.Calls().size(), 1u);
    EXPECT_FALSE(Has(run.Ops(), "close"));

    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0);
}

// A release whose executable comes first in the archive, then `files` below "data".
struct Release {
    // Files are written here first and then zipped in the order of names.
    nm::test::TempDir content;
    std::vector<std::string> names;
    std::string archive;

    explicit Release(const std::map<std::string, std::string>& files)
    {
        // The executable is added to names first, so it comes first in the archive.
        StandInClassicUO::InstallAt(content / "ClassicUOLauncher");
        names.push_back("ClassicUOLauncher");
        // std::map iterates in key order, so the data files follow sorted by name; in
        // SmallAndBigFiles "z-big.bin" sorts after "0.txt".."9.txt" and is extracted last.
        for (const auto& [name, data] : files) {
            nm::test::WriteFile(content / "data" / name, data);
            names.push_back("data/" + name);
        }
        archive = nm::test::ZipFiles(content.Path(), names);
    }

    // Every file of the release stands in the folder byte for byte.
    void ExpectIn(const fs::path& folder) const
    {
        for (const auto& name : names) {
            // Stops at the first differing file with a single failure, so a release of 20000 files
            // cannot flood the output.
            if (nm::test::ReadFile(folder / name) != nm::test::ReadFile(content / name)) {
                ADD_FAILURE() << name << " differs";
                return;
            }
        }
    }
};

// A release of ten one-byte files (each takes a whole block of the disk, which the free-space check
// does not count) and one of 64 KiB.
std::map<std::string, std::string> SmallAndBigFiles()
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 10; ++i)
        files[std::to_string(i) + ".txt"] = "x";
    // 64 * 1024 = 65536 bytes, which take 16 blocks of 4096; the ten one-byte files take ten more
    // blocks (40960 bytes), although they count as only 10 bytes.
    files["z-big.bin"] = std::string(64 * 1024, 'b');
    return files;
}

constexpr std::uintmax_t Block = 4096;

std::uintmax_t Blocks(std::size_t bytes)
{
    // Rounds up to whole blocks and returns bytes, e.g. 5000 → (5000 + 4095) / 4096 = 2 → 8192,
    // and 4096 stays 4096.
    return (bytes + Block - 1) / Block * Block;
}

// The ClassicUO Launcher folder on a small disk that a case fills before START.
struct FullDiskCase {
    const char* Label;
    // Fills the disk, given the size of the archive.
    std::function<void(nm::test::SmallTmpfs&, std::size_t archive)> Fill;
    const char* Reason;        // part of the text
    // NoInodeLeft sets 1000 so that filling the inodes is quick.
    std::uintmax_t Inodes = 0; // of the disk; 0: as many as tmpfs gives

    friend void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.Label; }
};

class StartOnAFullDisk : public StartTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    // A 4 MiB tmpfs (4 * 1024 * 1024 bytes), limited to the case's inode count when one is given.
    nm::test::SmallTmpfs disk{4 * 1024 * 1024, GetParam().Inodes};
};

TEST_P(StartOnAFullDisk, EndsWithATextLeavesNoExecutableAndALaterStartRepairs)
{
    // Skips with the reason when the small disk could not be set up on this machine.
    if (!disk.Failure().empty()) GTEST_SKIP() << disk.Failure();
    fs::create_directories(disk / "cuo");
    // The launcher's folder path now leads onto the small disk, so its writes meet that disk's
    // limits.
    fs::create_directory_symlink(disk / "cuo", folder);
    const Release release(SmallAndBigFiles());
    LocalHttpServer web({HttpRoute{.Path = ArchivePath, .Body = release.archive}}, NM_LOOPBACK_GITHUB_WEB_PORT);
    // Filling happens after the archive is built, so each case can size its room from the
    // archive's byte count.
    GetParam().Fill(disk, release.archive.size());

    run.Send(Start(LiveServer.value));
    ASSERT_TRUE(WaitForTexts(3));
    auto texts = run.MessageTexts();
    EXPECT_THAT(texts, ElementsAre(LiveServer.startText, Downloading, StartsWith(NotStored)));
    EXPECT_THAT(texts.back(), HasSubstr(GetParam().Reason));
    ExpectQuietAfter(run.Ops().size());
    EXPECT_FALSE(Has(run.Ops(), "message")) << "no crash box";
    EXPECT_FALSE(fs::exists(executable));
    // The failed attempt must remove its ".download-" folders and ".nm-extract" files anywhere
    // below the folder.
    EXPECT_THAT(Temporaries(), ::testing::IsEmpty());

    // Freeing the disk lets the second START download and extract the whole release into the same
    // folder.
    disk.Free();
    run.Send(Start(LiveServer.value));
    ASSERT_TRUE(standIn.WaitForCalls(2, 30s)) << ::testing::PrintToString(run.MessageTexts());
    EXPECT_EQ(run.WaitExit(30s), 0);
    texts = run.MessageTexts();
    // The first attempt left three texts, so the second attempt's texts start at index 3.
    EXPECT_THAT(std::vector(texts.begin() + 3, texts.end()),
                ElementsAre(LiveServer.startText, Downloading, Stored, Saving(LiveServer), Starting(LiveServer)));
    release.ExpectIn(folder);
    EXPECT_THAT(Temporaries(), ::testing::IsEmpty());
}

// RefusedForFreeSpace leaves room for the archive plus 4 blocks (16384 bytes), below the 65546
// counted bytes, so the check refuses. FullDuringTheExtraction adds 65536 + 5 blocks (86016
// bytes), which passes the check, but the data needs 40960 + 65536 = 106496 bytes on disk.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartOnAFullDisk,
    ::testing::Values(
        FullDiskCase{"NoSpaceForTheDownload", [](auto& disk, std::size_t) { disk.Fill(0); }, "No space left on device"},
        FullDiskCase{"NoInodeLeft", [](auto& disk, std::size_t) { disk.Fill(1024 * 1024, true); },
                     "No space left on device", 1000},
        FullDiskCase{"RefusedForFreeSpace",
                     [](auto& disk, std::size_t archive) { disk.Fill(Blocks(archive) + 4 * Block); }, "bytes are free"},
        FullDiskCase{"FullDuringTheExtraction",
                     [](auto& disk, std::size_t archive) { disk.Fill(Blocks(archive) + 64 * 1024 + 5 * Block); },
                     "No space left on device"}),
    [](const auto& info) { return std::string(info.param.Label); });

// A START while another one runs is ignored; the first goes on to the game.
TEST_F(StartTest, ASecondStartWhileTheFirstDownloadsIsIgnored)
{
    const Release release(std::map<std::string, std::string>{{"a.txt", "a"}});
    const int pieces = 4;
    // Sending the archive in pieces half a second apart keeps the download running while the
    // second START arrives.
    LocalHttpServer web({HttpRoute{.Path = ArchivePath,
                                   .Body = release.archive,
                                   .ChunkSize = static_cast<int>(release.archive.size()) / pieces + 1,
                                   .ChunkIntervalSeconds = 0.5}},
                        NM_LOOPBACK_GITHUB_WEB_PORT);

    run.Send(Start(LiveServer.value));
    ASSERT_TRUE(WaitForTexts(2));
    // Sent after the Downloading text, so the first START is certain to be mid-download.
    run.Send(Start(TestServer.value));
    ASSERT_TRUE(standIn.WaitForCalls(2, 30s));
    EXPECT_EQ(run.WaitExit(30s), 0);
    EXPECT_THAT(run.MessageTexts(),
                ElementsAre(LiveServer.startText, Downloading, Stored, Saving(LiveServer), Starting(LiveServer)));
    EXPECT_THAT(standIn.Calls(), ElementsAre(ElementsAreArray(CreateProfile(LiveServer)),
                                             ElementsAre("play", "--name=" + LiveServer.profile)));
    // The ignored START made no request of its own.
    EXPECT_EQ(web.Requests().size(), 1u);
}

TEST_F(StartTest, ASecondStartWhileTheCreateProfileRunWaitsIsIgnored)
{
    StandInClassicUO::InstallAt(executable);
    standIn.HangOn("create-profile");

    run.Send(Start(LiveServer.value));
    const auto pid = standIn.HangingPid("create-profile", 30s);
    ASSERT_TRUE(pid);
    run.Send(Start(TestServer.value));
    // The ignored START must add no op, no text and no call.
    ExpectQuietAfter(run.Ops().size());
    EXPECT_THAT(run.MessageTexts(), ElementsAre(LiveServer.startText, Saving(LiveServer)));
    EXPECT_EQ(standIn.Calls().size(), 1u);

    // Killing the hanging create-profile lets the first START go on to play.
    kill(*pid, SIGKILL);
    ASSERT_TRUE(standIn.WaitForCalls(2, 30s));
    EXPECT_EQ(run.WaitExit(30s), 0);
    EXPECT_THAT(run.MessageTexts(), ElementsAre(LiveServer.startText, Saving(LiveServer), Starting(LiveServer)));
    EXPECT_THAT(standIn.Calls().at(1), ElementsAre("play", "--name=" + LiveServer.profile));
}

// The launcher stopped while it extracts the ClassicUO Launcher: the next START downloads it again
// and completes the folder; its own download folders go, the player's files stay.
struct InterruptionCase {
    const char* Label;
    std::function<void(LauncherRun&)> Interrupt;
    int ExitCode;

    friend void PrintTo(const InterruptionCase& c, std::ostream* out) { *out << c.Label; }
};

class StartInterrupted : public StartTest, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(StartInterrupted, DuringTheExtractionTheNextStartDownloadsAgain)
{
    std::map<std::string, std::string> files;
    // Adding 10000 makes every name five digits (f10000..f29999), so map order equals numeric
    // order and f29999 is the last file extracted.
    for (int i = 0; i < 20000; ++i)
        files["f" + std::to_string(10000 + i)] = std::to_string(i);
    const Release release(files);
    LocalHttpServer web({HttpRoute{.Path = ArchivePath, .Body = release.archive}}, NM_LOOPBACK_GITHUB_WEB_PORT);
    nm::test::WriteFile(folder / "keep.txt", "mine");
    // A player's own dot folder: at 14 characters it does not match the launcher's 16-character
    // download folders, and it must survive both starts.
    nm::test::WriteFile(folder / ".download-mine" / "file", "mine");

    run.Send(Start(LiveServer.value));
    // The first data file appearing means extraction has begun; 60 seconds allows for building and
    // serving the large archive.
    ASSERT_TRUE(run.WaitFor([&](const auto&) { return fs::exists(folder / "data" / "f10000"); }, 60s));
    GetParam().Interrupt(run);
    EXPECT_EQ(run.WaitExit(30s), GetParam().ExitCode);
    // f29999 is extracted last, so its absence proves the interruption came before the extraction
    // finished.
    ASSERT_FALSE(fs::exists(folder / "data" / "f29999")) << "the extraction was not cut short";
    EXPECT_FALSE(fs::exists(executable));
    EXPECT_FALSE(Has(run.Ops(), "message")) << "no crash box";
    // Only a clean exit must tidy up; after SIGKILL leftovers may remain, and the next START must
    // remove them (checked at the end).
    if (GetParam().ExitCode == 0) {
        EXPECT_THAT(Temporaries(), ::testing::IsEmpty());
    }

    const std::size_t textsBefore = run.MessageTexts().size();
    run.Start();
    // Ops accumulate across both processes of the same run, so the second window is the second
    // "created" op.
    ASSERT_TRUE(run.WaitFor([](const auto& ops) {
        return std::count_if(ops.begin(), ops.end(), [](const auto& op) { return op.value("op", "") == "created"; }) ==
               2;
    }));
    run.Send(Start(LiveServer.value));
    // A longer wait, since the 20000-file release is downloaded and extracted again.
    ASSERT_TRUE(standIn.WaitForCalls(2, 120s)) << ::testing::PrintToString(run.MessageTexts());
    EXPECT_EQ(run.WaitExit(30s), 0);
    const auto texts = run.MessageTexts();
    // Only the texts of the second process are compared, starting at the count taken before the
    // restart.
    EXPECT_THAT(std::vector(texts.begin() + static_cast<std::ptrdiff_t>(textsBefore), texts.end()),
                ElementsAre(LiveServer.startText, Downloading, Stored, Saving(LiveServer), Starting(LiveServer)));
    release.ExpectIn(folder);
    EXPECT_THAT(Temporaries(), ::testing::IsEmpty());
    EXPECT_EQ(nm::test::ReadFile(folder / "keep.txt"), "mine");
    EXPECT_EQ(nm::test::ReadFile(folder / ".download-mine" / "file"), "mine");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StartInterrupted,
    ::testing::Values(InterruptionCase{"Exit", [](LauncherRun& run) { run.Send(Exit); }, 0},
                      InterruptionCase{"Sigterm", [](LauncherRun& run) { kill(run.Process().Pid(), SIGTERM); }, 0},
                      InterruptionCase{"Sigkill", [](LauncherRun& run) { kill(run.Process().Pid(), SIGKILL); },
                                       128 + SIGKILL}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
