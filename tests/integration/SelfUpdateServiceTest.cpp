// The self-update against a stand-in of the world's web site, installing into a temporary folder.
#include "Service/SelfUpdateService.hpp"
#include "HeadlessWindow.hpp"
#include "LocalHttpServer.hpp"
#include "Platform/Crypto/Digest.hpp"
#include "Service/LogService.hpp"
#include "Service/ProcessService.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
namespace fs = std::filesystem;

constexpr const char* ListPath = "/api/launcher-downloads";
constexpr const char* ArchivePath = "/files/NMLauncher-0.7.3.0-linux-x64.zip";
const std::string Checking = "Prüfe auf neue Launcher-Version";
const std::string Downloading = "Lade Update herunter...";
const std::string Unpacking = "Entpacke Update...";
const std::string QueryFailed = "Die Launcher-Downloads konnten nicht abgefragt werden: '";
const std::string DownloadFailed = "Der Download des Updates ist fehlgeschlagen: '";
const std::string Mismatch = "Die Prüfsumme des Updates stimmt nicht überein. Update abgebrochen!";
const std::string NotFound = "Launcher für das aktuelle Betriebssystem nicht gefunden! Bitte den Fehler melden.";

std::string Performing(const std::string& version)
{
    // The version in this text is taken from the chosen file's name, as the Older case shows, not
    // from the running version.
    return "Führe Update auf Version '" + version + "' durch...";
}

// Every file below the folder with its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    // Keys are paths relative to folder, so snapshots taken before and after a run compare
    // directly; folders themselves are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path());
    return files;
}

// The new launcher: a script that writes the arguments it was started with, one per line.
std::string NewLauncherArchive()
{
    test::TempDir content;
    // The script prints each of its arguments on its own line into started-with.txt beside itself,
    // which is how the hand-over's arguments become visible.
    test::WriteFile(content / "NMLauncher",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started-with.txt\"\n");
    // Stored without execute permission, so the successful install is seen to make the launcher
    // executable (0755).
    fs::permissions(content / "NMLauncher", fs::perms(0600));
    test::WriteFile(content / "Photino.Native.so", "new module");
    test::WriteFile(content / "wwwroot" / "index.html", "new page");
    return test::ZipFolder(content.Path());
}

// A launcher folder with the old program files and a backup of an earlier update, a stand-in web
// site, and the service with the running version 0.7.2.0.
class SelfUpdateServiceTest : public ::testing::Test {
public:
    test::TempDir install;
    test::TempDir logFolder;
    test::LocalHttpServer site;
    // Declared after logFolder because members are built in order and the log needs that folder;
    // the process service in turn needs the log.
    LogService log{logFolder / "log.txt"};
    ProcessService processes{log};
    std::stop_source stop;
    std::unique_ptr<test::HeadlessWindow> window = std::make_unique<test::HeadlessWindow>();
    // Built once per test; tests may replace it before calling Serve, and Sha256 always digests
    // the current value.
    std::string archive = NewLauncherArchive();

    void SetUp() override
    {
        test::WriteFile(install / "NMLauncher", "old launcher");
        test::WriteFile(install / "NMLauncher.dll", "old dll");
        test::WriteFile(install / "Photino.Native.so", "old module");
        // An existing backup from an earlier update; a successful run overwrites it with the
        // current launcher.
        test::WriteFile(install / "NMLauncher.bak", "earlier backup");
        test::WriteFile(install / "wwwroot" / "index.html", "old page");
    }

    ~SelfUpdateServiceTest() override { window.reset(); }

    // The long default timeout suits the successful paths; the refusal suite passes 2 s so that
    // routes delayed by 5 s time out.
    SelfUpdateService Service(std::chrono::milliseconds timeout = 100s)
    {
        Settings settings = Settings::FromBuild();
        settings.Version = "0.7.2.0";
        settings.WebsiteOrigin = site.Origin();
        return SelfUpdateService(processes, settings, stop.get_token(), timeout);
    }

    // Algorithm and checksum are raw JSON, so cases can pass null or an unknown name. Size is
    // always 1, and the installing cases still succeed with it.
    std::string List(const std::string& algorithm, const std::string& checksum,
                     const std::string& name = "NMLauncher-0.7.3.0-linux-x64.zip") const
    {
        return R"({"Algorithm":)" + algorithm + R"(,"Files":[{"Name":")" + name + R"(","Size":1,"Checksum":)" +
               checksum + R"(,"Url":")" + site.Url(ArchivePath) + R"("}]})";
    }
    std::string Sha256() const { return DigestHex(DigestAlgorithm::Sha256, archive); }

    // The path is forced to the archive path, and an empty body is replaced by the archive, so a
    // case gives only a status, delay or close flag; {.Status = 404} answers 404 with the archive
    // as body.
    void Serve(const std::string& list, test::HttpRoute archiveRoute = {})
    {
        archiveRoute.Path = ArchivePath;
        if (archiveRoute.Body.empty()) archiveRoute.Body = archive;
        site.SetRoutes({{.Path = ListPath, .Body = list}, archiveRoute});
    }

    bool ArchiveRequested() const
    {
        auto requests = site.Requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.Target == ArchivePath; });
    }

    // The hand-over's arguments, once the script has written them.
    std::optional<std::string> StartedWith() const
    {
        // Polls every 20 ms for up to 20 s because the new launcher runs in its own process. The
        // file counts only once it ends with a newline and contains --no-self-update, so a
        // half-written file is not taken.
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            std::string text =
                fs::exists(install / "started-with.txt") ? test::ReadFile(install / "started-with.txt") : "";
            if (!text.empty() && text.back() == '\n' && text.find("--no-self-update") != std::string::npos) return text;
        }
        return std::nullopt;
    }
};

struct InstallCase {
    std::string Title;
    std::string Name;
    std::string Version;
    // Makes gtest print the case by its title.
    friend void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateInstallTest : public SelfUpdateServiceTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(SelfUpdateInstallTest, BacksUpInstallsAndHandsOver)
{
    std::string upper = Sha256();
    // Sends the checksum in upper case, so the update must compare hex digits without regard to
    // case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    Serve(List(R"("SHA256")", "\"" + upper + "\"", GetParam().Name));
    // What an interrupted earlier update left behind.
    test::WriteFile(install / ".NMLauncher-update" / "files" / "NMLauncher", "half written");

    // Returns true only because the new launcher was started and the window asked to close.
    EXPECT_TRUE(Service().UpdateLauncher(window->Window(), install.Path()));

    EXPECT_THAT(window->MessageTexts(), ElementsAre(Checking, Performing(GetParam().Version), Downloading, Unpacking));
    // The new launcher learns the version it replaces and is told not to update itself again.
    ASSERT_EQ(StartedWith(), "--updated-from\n0.7.2.0\n--no-self-update\n");
    EXPECT_TRUE(window->CloseRequested());
    // Each replaced file is backed up by swapping its last extension for .bak: NMLauncher.dll
    // becomes NMLauncher.dll.bak, and Photino.Native.so becomes Photino.Native.bak.
    EXPECT_EQ(test::ReadFile(install / "NMLauncher.bak"), "old launcher");
    EXPECT_EQ(test::ReadFile(install / "NMLauncher.dll.bak"), "old dll");
    EXPECT_EQ(test::ReadFile(install / "Photino.Native.bak"), "old module");
    // The archive has no NMLauncher.dll, so after its backup the file stays absent.
    EXPECT_FALSE(fs::exists(install / "NMLauncher.dll"));
    EXPECT_EQ(test::ReadFile(install / "Photino.Native.so"), "new module");
    EXPECT_EQ(test::ReadFile(install / "wwwroot" / "index.html"), "new page");
    EXPECT_EQ(fs::status(install / "NMLauncher").permissions() & fs::perms::all, fs::perms(0755));
    // The leftover staging folder from the interrupted update is gone after a successful run.
    EXPECT_FALSE(fs::exists(install / ".NMLauncher-update"));
    for (const auto& entry : fs::directory_iterator(install.Path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".download")) << "the downloaded archive stayed";
}

// The Older case installs too: a listed version below the running one is still taken.
INSTANTIATE_TEST_SUITE_P(Versions, SelfUpdateInstallTest,
                         ::testing::Values(InstallCase{"Newer", "NMLauncher-0.7.3.0-linux-x64.zip", "0.7.3.0"},
                                           InstallCase{"Older", "NMLauncher-0.7.1.0-linux-x64.zip", "0.7.1.0"}),
                         [](const auto& info) { return info.param.Title; });

TEST_F(SelfUpdateServiceTest, DisabledSendsOnlyItsTextAndAsksNothing)
{
    SelfUpdateService service = Service();
    // Once disabled, the update sends one text, makes no request and returns false.
    service.DisableSelfUpdate();
    Serve(List(R"("sha256")", "\"" + Sha256() + "\""));

    EXPECT_FALSE(service.UpdateLauncher(window->Window(), install.Path()));

    EXPECT_THAT(window->MessageTexts(), ElementsAre("Selbst-Update des Launchers wurde deaktiviert"));
    EXPECT_TRUE(site.Requests().empty());
}

// A case that ends the update before any file is touched.
struct RefusalCase {
    std::string Title;
    // Configures the server through the fixture; the install folder itself is left alone, so its
    // snapshot must not change.
    std::function<void(SelfUpdateServiceTest&)> Arrange;
    std::vector<std::string> Texts;
    // The last text starts with this; empty: all texts are exact.
    std::string LastStartsWith;
    // Whether the archive path must have been requested; some refusals happen after the download.
    bool Downloads;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateRefusalTest : public SelfUpdateServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SelfUpdateRefusalTest, EndsWithItsTextAndTouchesNoFile)
{
    // The snapshot is taken before Arrange, and the refusal must leave every file in the install
    // folder as it was.
    auto before = Snapshot(install.Path());
    GetParam().Arrange(*this);

    // With a 2 s timeout the 5 s delayed routes fail in time.
    EXPECT_FALSE(Service(2s).UpdateLauncher(window->Window(), install.Path()));

    std::vector<std::string> texts = window->MessageTexts();
    if (!GetParam().LastStartsWith.empty()) {
        ASSERT_FALSE(texts.empty());
        EXPECT_THAT(texts.back(), StartsWith(GetParam().LastStartsWith));
        // Error descriptions end up quoted, so the last text must close with an apostrophe.
        EXPECT_EQ(texts.back().back(), '\'');
        texts.pop_back();
    }
    EXPECT_THAT(texts, ElementsAreArray(GetParam().Texts));
    EXPECT_EQ(Snapshot(install.Path()), before);
    EXPECT_EQ(ArchiveRequested(), GetParam().Downloads);
    EXPECT_FALSE(window->CloseRequested());
}

using T = SelfUpdateServiceTest;
// Texts shared by every case that reaches the download.
const std::vector<std::string> UpToDownload = {Checking, Performing("0.7.3.0"), Downloading};

std::vector<RefusalCase> RefusalCases()
{
    return {
        {"AlgorithmWithHyphen",
         [](T& t) { t.Serve(t.List(R"("SHA-256")", "\"" + t.Sha256() + "\"")); },
         {Checking, Performing("0.7.3.0"), Downloading,
          "Unbekannter Prüfsummen-Algorithmus 'SHA-256'. Update abgebrochen!"},
         "",
         true},
        {"AlgorithmAbsent",
         [](T& t) { t.Serve(t.List("null", "\"" + t.Sha256() + "\"")); },
         {Checking, Performing("0.7.3.0"), Downloading, "Unbekannter Prüfsummen-Algorithmus ''. Update abgebrochen!"},
         "",
         true},
        {"DigestMismatch",
         [](T& t) { t.Serve(t.List(R"("sha256")", "\"" + std::string(64, '0') + "\"")); },
         {Checking, Performing("0.7.3.0"), Downloading, Mismatch},
         "",
         true},
        {"DigestOfAnotherAlgorithm",
         [](T& t) { t.Serve(t.List(R"("md5")", "\"" + DigestHex(DigestAlgorithm::Sha1, t.archive) + "\"")); },
         {Checking, Performing("0.7.3.0"), Downloading, Mismatch},
         "",
         true},
        {"ChecksumAbsent",
         [](T& t) { t.Serve(t.List(R"("sha256")", "null")); },
         {Checking, Performing("0.7.3.0"), Downloading, Mismatch},
         "",
         true},
        {"SameVersionWithLeadingZeros",
         [](T& t) { t.Serve(t.List(R"("sha256")", "\"" + t.Sha256() + "\"", "NMLauncher-00.7.02.0-linux-x64.zip")); },
         {Checking, "Launcher liegt bereits in der erwarteten Version '0.7.2.0' vor."},
         "",
         false},
        {"NoCandidate", [](T& t) { t.Serve(R"({"Algorithm":"sha256","Files":[]})"); }, {Checking, NotFound}, "", false},
        {"ListAnswerNull", [](T& t) { t.Serve("null"); }, {Checking, NotFound}, "", false},
        {"List404",
         [](T& t) { t.site.SetRoutes({}); },
         {Checking},
         QueryFailed + "Response status code does not indicate success: 404",
         false},
        {"ListBrokenJson", [](T& t) { t.Serve(R"({"Algorithm":"sha256","Files":[)"); }, {Checking}, QueryFailed, false},
        {"ListSizeAsString",
         [](T& t) { t.Serve(R"({"Files":[{"Name":"NMLauncher-0.7.3.0-linux-x64.zip","Size":"1024"}]})"); },
         {Checking},
         QueryFailed,
         false},
        {"ListTimeout",
         [](T& t) { t.site.SetRoutes({{.Path = ListPath, .Body = "null", .DelaySeconds = 5}}); },
         {Checking},
         QueryFailed,
         false},
        {"ListConnectionRefused",
         [](T& t) {
             // A port that was just free: the server answers nothing there.
             int port = test::LocalHttpServer().Port();
             // The list route redirects to a port whose server was already destroyed at the end of
             // the previous statement, so the follow-up connection finds nothing and the query
             // fails.
             t.site.SetRoutes({{.Path = ListPath,
                                .Status = 302,
                                .RedirectTo = "http://127.0.0.1:" + std::to_string(port) + ListPath}});
         },
         {Checking},
         QueryFailed,
         false},
        {"Archive404", [](T& t) { t.Serve(t.List(R"("sha256")", "\"" + t.Sha256() + "\""), {.Status = 404}); },
         UpToDownload, DownloadFailed + "Response status code does not indicate success: 404", true},
        // An address that is not absolute http(s) fails like a download, without a request.
        {"ArchiveAddressNotHttp",
         [](T& t) {
             // The entry has no Size, and its file URL is refused without any request reaching the
             // server.
             t.Serve(R"({"Algorithm":"sha256","Files":[{"Name":"NMLauncher-0.7.3.0-linux-x64.zip","Checksum":")" +
                     t.Sha256() + R"(","Url":"file:///etc/passwd"}]})");
         },
         UpToDownload, DownloadFailed, false},
        {"ArchiveTimeout", [](T& t) { t.Serve(t.List(R"("sha256")", "\"" + t.Sha256() + "\""), {.DelaySeconds = 5}); },
         UpToDownload, DownloadFailed, true},
        {"ArchiveConnectionDropped",
         [](T& t) { t.Serve(t.List(R"("sha256")", "\"" + t.Sha256() + "\""), {.CloseWithoutAnswer = true}); },
         UpToDownload, DownloadFailed, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Failures, SelfUpdateRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.Title; });

TEST_F(SelfUpdateServiceTest, FileThatCannotBeMovedIsReportedAndTheUpdateGoesOn)
{
    // Without the DLL no .dll.bak is made. The folder at Photino.Native.bak blocks that one
    // backup, which yields a fifth text, a warning, while the update still hands over.
    fs::remove(install / "NMLauncher.dll");
    // A folder in the backup's place refuses the move.
    test::WriteFile(install / "Photino.Native.bak" / "keep", "x");
    Serve(List(R"("sha256")", "\"" + Sha256() + "\""));

    Service().UpdateLauncher(window->Window(), install.Path());

    std::string path = (install / "Photino.Native.so").string();
    auto texts = window->MessageTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[3], Unpacking);
    EXPECT_THAT(texts[4], StartsWith("Warnung: Konnte " + path + " nicht verschieben: "));
    EXPECT_TRUE(StartedWith());
    EXPECT_EQ(test::ReadFile(install / "NMLauncher.bak"), "old launcher");
    EXPECT_FALSE(fs::exists(install / "NMLauncher.dll.bak"));
    // The new module is in place even though its old version could not be moved to the backup.
    EXPECT_EQ(test::ReadFile(install / "Photino.Native.so"), "new module");
}

// The new launcher does not start: the previous program files go back, the page hears why, the
// window stays open and the caller is told that nothing was handed over, so the login goes on.
TEST_F(SelfUpdateServiceTest, FailedHandOverPutsTheProgramFilesBackAndReturnsFalse)
{
    test::TempDir content;
    test::WriteFile(content / "NMLauncher", "not a program");
    test::WriteFile(content / "Photino.Native.so", "new module");
    // The new launcher is plain text and cannot start; the served checksum matches this archive,
    // so the failure comes only at the hand-over.
    archive = test::ZipFolder(content.Path());
    Serve(List(R"("sha256")", "\"" + Sha256() + "\""));

    EXPECT_FALSE(Service().UpdateLauncher(window->Window(), install.Path()));

    auto texts = window->MessageTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.end() - 1),
                ElementsAre(Checking, Performing("0.7.3.0"), Downloading, Unpacking));
    EXPECT_THAT(texts.back(), StartsWith("Fehler beim Starten: "));
    EXPECT_FALSE(window->CloseRequested());
    EXPECT_EQ(test::ReadFile(install / "NMLauncher"), "old launcher");
    // The DLL, which the archive does not contain, is restored too, and no staging folder remains.
    EXPECT_EQ(test::ReadFile(install / "NMLauncher.dll"), "old dll");
    EXPECT_EQ(test::ReadFile(install / "Photino.Native.so"), "old module");
    EXPECT_FALSE(fs::exists(install / ".NMLauncher-update"));
}

struct BrokenArchiveCase {
    std::string Title;
    // Turns the good archive into the one served; Arrange prepares the install folder before the
    // run.
    std::function<std::string(const std::string& archive)> Archive;
    std::function<void(const fs::path& install)> Arrange;
    // The start of the page text the update ends with; empty: the error goes on to the caller.
    std::string Text;
    friend void PrintTo(const BrokenArchiveCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateBrokenArchiveTest : public SelfUpdateServiceTest,
                                    public ::testing::WithParamInterface<BrokenArchiveCase> {};

// The unpacking or the moves fail: a file that cannot be written ends the update with a page text,
// an unreadable archive goes on to the caller; either way the old program files are in place so the
// launcher still starts.
TEST_P(SelfUpdateBrokenArchiveTest, KeepsTheOldProgramFiles)
{
    // Runs Arrange and replaces the archive before Serve, so the listed checksum matches the
    // served bytes and the failure comes from unpacking.
    GetParam().Arrange(install.Path());
    archive = GetParam().Archive(archive);
    Serve(List(R"("sha256")", "\"" + Sha256() + "\""));

    if (GetParam().Text.empty()) {
        // An unreadable archive escapes as an exception after the unpacking text, without a page
        // text of its own.
        EXPECT_ANY_THROW(Service().UpdateLauncher(window->Window(), install.Path()));
        EXPECT_THAT(window->MessageTexts(), ElementsAre(Checking, Performing("0.7.3.0"), Downloading, Unpacking));
    } else {
        EXPECT_FALSE(Service().UpdateLauncher(window->Window(), install.Path()));
        EXPECT_THAT(window->MessageTexts(),
                    ElementsAre(Checking, Performing("0.7.3.0"), Downloading, Unpacking, StartsWith(GetParam().Text)));
    }
    EXPECT_EQ(test::ReadFile(install / "NMLauncher"), "old launcher");
    EXPECT_EQ(test::ReadFile(install / "NMLauncher.dll"), "old dll");
    EXPECT_EQ(test::ReadFile(install / "Photino.Native.so"), "old module");
    // Whichever way it fails, no backup is left, nothing was started and the staging folder is
    // removed.
    EXPECT_FALSE(fs::exists(install / "NMLauncher.dll.bak"));
    EXPECT_FALSE(fs::exists(install / "Photino.Native.bak"));
    EXPECT_FALSE(fs::exists(install / "started-with.txt"));
    EXPECT_FALSE(fs::exists(install / ".NMLauncher-update"));
    EXPECT_FALSE(window->CloseRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, SelfUpdateBrokenArchiveTest,
    ::testing::Values(BrokenArchiveCase{"NotAZip", [](const std::string&) { return std::string("not a zip archive"); },
                                        [](const fs::path&) {}, ""},
                      BrokenArchiveCase{"EntryCannotBeWritten", [](const std::string& a) { return a; },
                                        [](const fs::path& install) {
                                            // A file where the archive needs a folder.
                                            fs::remove_all(install / "wwwroot");
                                            // A file named wwwroot where the archive needs a
                                            // folder makes the rename fail with "Not a directory",
                                            // which the page text quotes.
                                            test::WriteFile(install / "wwwroot", "a file");
                                        },
                                        "Das Update konnte nicht entpackt werden: 'filesystem error: cannot rename: "
                                        "Not a directory ["}),
    [](const auto& info) { return info.param.Title; });

} // namespace
} // namespace nm
