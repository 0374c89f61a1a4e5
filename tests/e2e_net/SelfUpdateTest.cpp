// The self-update of the real launcher against a stand-in of the world's web site on its loopback
// port, with a real hand-over to the next version.
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"
#include "PageTexts.hpp"
#include "SmallTmpfs.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::HttpRoute;
using nm::test::LauncherRun;
using nm::test::LocalHttpServer;
using nm::test::Login;
using nm::test::LoginFlow;
using nm::test::SmallTmpfs;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

const std::string Old = NM_VERSION_TEXT;
const std::string Next = NM_NEXT_VERSION_TEXT;
const std::string ListPath = "/api/launcher-downloads";
const std::string ArchiveName = "NMLauncher-" + Next + "-linux-x64.zip";
const std::string ArchivePath = "/files/" + ArchiveName;
const std::string Checking = "Prüfe auf neue Launcher-Version";
// No cloud listens on its loopback port here: the login after the self-update ends at once.
const std::string NoCloud = "Fehler beim Login: '";
const std::string Ready = R"({"MessageType":"READY"})";

std::string Sha256Hex(const std::string& data)
{
    nm::test::TempDir dir;
    nm::test::WriteFile(dir / "data", data);
    nm::test::ChildProcess sum("/usr/bin/sha256sum", {(dir / "data").string()});
    if (sum.Wait(60s) != 0) throw std::runtime_error("sha256sum failed: " + sum.StdErr());
    return sum.StdOut().substr(0, 64);
}

// The older launcher, whose world lies on the loopback ports.
LauncherRun::Options Older()
{
    LauncherRun::Options options;
    options.Executable = NM_LOOPBACK_LAUNCHER_EXE;
    return options;
}

std::string List(const std::string& name, const std::string& checksum)
{
    return R"({"Algorithm":"sha256","Files":[{"Name":")" + name + R"(","Size":1,"Checksum":")" + checksum +
           R"(","Url":"http://127.0.0.1:)" + std::to_string(NM_LOOPBACK_WEBSITE_PORT) + ArchivePath + R"("}]})";
}

// The next launcher as its archive holds it: under the launcher's file name, with its window module.
std::string NextLauncherArchive()
{
    nm::test::TempDir content;
    fs::copy_file(NM_LOOPBACK_NEXT_LAUNCHER_EXE, content / "NMLauncher");
    fs::copy_file(NM_HEADLESS_MODULE, content / "Photino.Native.so");
    return nm::test::ZipFolder(content.Path());
}

// A process whose executable is the given file, other than the one excluded.
std::optional<int> ProcessRunning(const fs::path& executable, int excluded)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == executable && std::stoi(name) != excluded) return std::stoi(name);
    }
    return std::nullopt;
}

std::vector<std::string> CommandLine(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');)
        args.push_back(arg);
    return args;
}

bool HasText(const LauncherRun& run, const std::string& text)
{
    auto texts = run.MessageTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool LoginEnded(const LauncherRun& run)
{
    auto texts = run.MessageTexts();
    return !texts.empty() && texts.back().starts_with(NoCloud);
}

std::size_t ListRequests(const LocalHttpServer& site)
{
    auto requests = site.Requests();
    return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.Target == ListPath; });
}

// The folder where an update is unpacked before its files are moved in.
const std::string Staging = ".NMLauncher-update";

// The entries of the launcher's folder that the update makes for itself: the download folder, the
// download's temporary file and the staging folder all have hidden names.
std::vector<std::string> HiddenEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    return names;
}

// The ZIP archive of the given files, by their paths inside it.
std::string ArchiveOf(const std::map<std::string, std::string>& files)
{
    nm::test::TempDir content;
    for (const auto& [name, data] : files)
        nm::test::WriteFile(content / name, data);
    return nm::test::ZipFolder(content.Path());
}

// Kills the process when the scope ends, should it still run.
struct KillAtEnd {
    int Pid;
    ~KillAtEnd()
    {
        if (kill(Pid, 0) == 0) kill(Pid, SIGKILL);
    }
};

std::size_t Count(const std::vector<json>& ops, const std::string& name)
{
    return std::count_if(ops.begin(), ops.end(), [&](const json& op) { return op.value("op", "") == name; });
}

// The older launcher in a folder of its own, its window created, and the stand-in web site.
class SelfUpdate : public ::testing::Test {
protected:
    explicit SelfUpdate(LauncherRun::Options options = Older()) : run(std::move(options)) {}

    LocalHttpServer site{{}, NM_LOOPBACK_WEBSITE_PORT};
    LauncherRun run;
    const std::string oldLauncher = nm::test::ReadFile(run / "NMLauncher");
    const std::string oldModule = nm::test::ReadFile(run / "Photino.Native.so");

    // Starts the launcher (again) and waits for its window.
    void Start(const std::vector<std::string>& args = {})
    {
        const std::size_t windows = Count(run.Ops(), "created");
        run.Start(args);
        ASSERT_TRUE(run.WaitFor([&](const std::vector<json>& ops) { return Count(ops, "created") > windows; }))
            << run.Process().StdErr();
    }

    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = 60s)
    {
        return run.WaitFor([&](const auto&) { return HasText(run, text); }, limit);
    }

    void Serve(const std::string& archive)
    {
        site.SetRoutes({{.Path = ListPath, .Body = List(ArchiveName, Sha256Hex(archive))},
                        {.Path = ArchivePath, .Body = archive}});
    }

    // The text of the crash box, once it is shown.
    std::string CrashText()
    {
        std::string text;
        run.WaitFor(
            [&](const std::vector<json>& ops) {
                for (const auto& op : ops)
                    if (op.value("op", "") == "message" && op.value("title", "") == "Crash!")
                        text = op.value("text", "");
                return !text.empty();
            },
            120s);
        return text;
    }

    // The launcher's folder holds the old launcher as it was, without backups.
    void ExpectOldLauncher()
    {
        EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), oldLauncher);
        EXPECT_EQ(nm::test::ReadFile(run / "Photino.Native.so"), oldModule);
        EXPECT_FALSE(fs::exists(run / "NMLauncher.bak"));
        EXPECT_FALSE(fs::exists(run / "Photino.Native.bak"));
    }

    // The launcher in the folder starts and ends on EXIT.
    void ExpectStartsAgain()
    {
        ASSERT_NO_FATAL_FAILURE(Start({"--no-self-update"}));
        run.Send(R"({"MessageType":"EXIT"})");
        EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
    }

    // After LOGIN the older launcher ends and the next one runs in its folder; its process id.
    std::optional<int> HandOver()
    {
        run.Send(Login);
        std::optional<int> oldExit = run.WaitExit(120s);
        EXPECT_EQ(oldExit, 0) << run.Process().StdErr();
        if (!oldExit) return std::nullopt;
        return ProcessRunning(run / "NMLauncher", run.Process().Pid());
    }
};

TEST_F(SelfUpdate, HandsOverToTheNextVersionWhichReportsTheUpdate)
{
    Serve(NextLauncherArchive());
    Start();

    // The older launcher closes its window and ends; the next one runs on in the same folder.
    std::optional<int> next = HandOver();
    ASSERT_TRUE(next) << run.Process().StdErr();
    KillAtEnd stop{*next};
    const std::size_t oldOps = run.Ops().size();

    EXPECT_THAT(CommandLine(*next),
                ElementsAre((run / "NMLauncher").string(), "--updated-from", Old, "--no-self-update"));
    EXPECT_THAT(run.MessageTexts(), ::testing::IsSupersetOf(std::vector<std::string>{
                                        Checking, "Führe Update auf Version '" + Next + "' durch...",
                                        "Lade Update herunter...", "Entpacke Update..."}));
    auto oldEvents = run.Ops();
    EXPECT_TRUE(
        std::any_of(oldEvents.begin(), oldEvents.end(), [](const json& op) { return op.value("op", "") == "close"; }));
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher.bak"), oldLauncher);
    EXPECT_EQ(nm::test::ReadFile(run / "Photino.Native.bak"), oldModule);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), nm::test::ReadFile(NM_LOOPBACK_NEXT_LAUNCHER_EXE));
    EXPECT_EQ(fs::status(run / "NMLauncher").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_FALSE(fs::exists(run / Staging));

    // Only the next launcher reads the page's input now; what it posts follows the older one's events.
    run.Send(Ready);
    ASSERT_TRUE(run.WaitFor([&](const std::vector<json>& ops) {
        for (std::size_t i = oldOps; i < ops.size(); ++i)
            if (ops[i].value("op", "") == "post") return true;
        return false;
    }));
    auto ops = run.Ops();
    auto firstPost = std::find_if(ops.begin() + static_cast<std::ptrdiff_t>(oldOps), ops.end(),
                                  [](const json& op) { return op.value("op", "") == "post"; });
    EXPECT_EQ(json::parse(firstPost->at("text").get<std::string>()),
              nm::test::Message("MESSAGE", {},
                                "Update des Launchers von Version " + Old + " auf Version " + Next + " erfolgreich!"));

    run.Send(R"({"MessageType":"EXIT"})");
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         kill(*next, 0) == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(kill(*next, 0), 0) << "the next launcher did not end on EXIT";
}

TEST_F(SelfUpdate, SwitchedOffAsksNothing)
{
    site.SetRoutes({{.Path = ListPath, .Body = List(ArchiveName, "00")}});
    Start({"--no-self-update"});
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run); }, 60s));
    EXPECT_THAT(run.MessageTexts(), ElementsAre("Selbst-Update des Launchers wurde deaktiviert", LoginFlow,
                                                ::testing::StartsWith(NoCloud)));
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(SelfUpdate, TwoLoginsAtOnceRunOneSelfUpdate)
{
    // The slow answer keeps the first LOGIN in its self-update while the second arrives.
    site.SetRoutes({{.Path = ListPath, .Body = List("NMLauncher-" + Old + "-linux-x64.zip", "00"), .DelaySeconds = 2}});
    Start();
    run.Send(Login);
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run); }, 60s));
    EXPECT_THAT(run.MessageTexts(),
                ElementsAre(Checking, "Launcher liegt bereits in der erwarteten Version '" + Old + "' vor.", LoginFlow,
                            ::testing::StartsWith(NoCloud)));
    EXPECT_EQ(ListRequests(site), 1u);
}

struct FailureCase {
    std::string Title;
    std::vector<HttpRoute> Routes;
    bool ServerRuns;
    std::string Text;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed update touches no file and the login goes on.
TEST_P(SelfUpdateFailure, ReportsAndGoesOnWithTheLogin)
{
    std::optional<LocalHttpServer> site;
    if (GetParam().ServerRuns) site.emplace(GetParam().Routes, NM_LOOPBACK_WEBSITE_PORT);
    LauncherRun run{Older()};
    const std::string launcher = nm::test::ReadFile(run / "NMLauncher");
    run.Start();
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run); }, 60s)) << run.Process().StdErr();
    auto texts = run.MessageTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), Checking);
    EXPECT_THAT(texts[texts.size() - 3], ::testing::StartsWith(GetParam().Text));
    EXPECT_EQ(texts[texts.size() - 2], LoginFlow);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), launcher);
    EXPECT_FALSE(fs::exists(run / "NMLauncher.bak"));
    EXPECT_FALSE(fs::exists(run / "Photino.Native.bak"));
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

const std::string QueryFailed = "Die Launcher-Downloads konnten nicht abgefragt werden: '";
const std::string ArchiveUrlList = List(ArchiveName, std::string(64, '0'));

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfUpdateFailure,
    ::testing::Values(
        FailureCase{"List404", {}, true, QueryFailed + "Response status code does not indicate success: 404"},
        FailureCase{"ConnectionRefused", {}, false, QueryFailed},
        // The server sends the reason phrase in Latin-1: "\xC3\xBF" goes out as the single byte 0xFF.
        FailureCase{"ReasonPhraseNotUtf8",
                    {{.Path = ListPath, .Status = 500, .Reason = "\xC3\xBF"}},
                    true,
                    QueryFailed + "Response status code does not indicate success: 500 (\xEF\xBF\xBD)."},
        FailureCase{"BrokenJson", {{.Path = ListPath, .Body = "{\"Files\":"}}, true, QueryFailed},
        FailureCase{
            "Archive404",
            {{.Path = ListPath, .Body = ArchiveUrlList}},
            true,
            "Der Download des Updates ist fehlgeschlagen: 'Response status code does not indicate success: 404"},
        FailureCase{"Mismatch",
                    {{.Path = ListPath, .Body = ArchiveUrlList}, {.Path = ArchivePath, .Body = "zip"}},
                    true,
                    "Die Prüfsumme des Updates stimmt nicht überein. Update abgebrochen!"}),
    [](const auto& info) { return info.param.Title; });

struct RefusedArchiveCase {
    std::string Title;
    std::map<std::string, std::string> Files;
    std::string Missing;
    friend void PrintTo(const RefusedArchiveCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateRefusedArchive : public SelfUpdate, public ::testing::WithParamInterface<RefusedArchiveCase> {};

// An archive without the program or the window module at its top level is refused like an unreadable
// one, before any file of the launcher changes.
TEST_P(SelfUpdateRefusedArchive, EndsInTheCrashBoxWithTheOldLauncherInPlace)
{
    Serve(ArchiveOf(GetParam().Files));
    Start();
    run.Send(Login);

    EXPECT_THAT(CrashText(), ::testing::HasSubstr("holds no file '" + GetParam().Missing + "' at its top level"));
    EXPECT_EQ(run.WaitExit(30s), 128 + SIGABRT);
    ExpectOldLauncher();
    EXPECT_FALSE(fs::exists(run / Staging));
    EXPECT_FALSE(fs::exists(run / "readme.txt"));
    ExpectStartsAgain();
}

const std::string Script = "#!/bin/sh\n";

INSTANTIATE_TEST_SUITE_P(
    Archives, SelfUpdateRefusedArchive,
    ::testing::Values(
        RefusedArchiveCase{"ReadmeOnly", {{"readme.txt", "Nebelmoor"}}, "NMLauncher"},
        RefusedArchiveCase{"InSubFolder",
                           {{"NMLauncher-2/NMLauncher", Script}, {"NMLauncher-2/Photino.Native.so", "module"}},
                           "NMLauncher"},
        RefusedArchiveCase{"FolderOfThatName",
                           {{"NMLauncher/readme.txt", "Nebelmoor"}, {"Photino.Native.so", "module"}},
                           "NMLauncher"},
        RefusedArchiveCase{"WithoutWindowModule", {{"NMLauncher", Script}, {"readme.txt", "x"}}, "Photino.Native.so"}),
    [](const auto& info) { return info.param.Title; });

// The ZIP archive of the given files in this order, each taken from a file, followed by as many
// small filler files as asked for.
std::string ArchiveInOrder(const std::vector<std::pair<std::string, fs::path>>& files, int fillers = 0)
{
    const char* script = R"(import sys, zipfile
out, fillers, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    for name, source in zip(files[::2], files[1::2]):
        archive.write(source, name)
    for i in range(fillers):
        archive.writestr(f"wwwroot/filler/{i // 1000}/{i}", "x" * 64)
)";
    nm::test::TempDir dir;
    std::vector<std::string> args{"-c", script, (dir / "archive.zip").string(), std::to_string(fillers)};
    for (const auto& [name, source] : files) {
        args.push_back(name);
        args.push_back(source.string());
    }
    nm::test::ChildProcess python("/usr/bin/python3", args);
    if (python.Wait(120s) != 0) throw std::runtime_error("writing the archive failed: " + python.StdErr());
    return nm::test::ReadFile(dir / "archive.zip");
}

// So many small files that unpacking them takes seconds, with the next launcher among them.
std::string SlowToUnpackArchive()
{
    return ArchiveInOrder({{"NMLauncher", NM_LOOPBACK_NEXT_LAUNCHER_EXE}, {"Photino.Native.so", NM_HEADLESS_MODULE}},
                          100000);
}

struct InterruptionCase {
    std::string Title;
    std::function<void(LauncherRun&)> Interrupt;
    // The launcher stops the unpacking on its way out and exits 0; a killed one leaves the update's
    // folders for the next update.
    bool Unwinds;
    friend void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateInterrupted : public SelfUpdate, public ::testing::WithParamInterface<InterruptionCase> {};

// The launcher ends while it unpacks: its folder keeps the old launcher, and the next update clears
// what was left and goes through.
TEST_P(SelfUpdateInterrupted, KeepsTheOldLauncherAndTheNextUpdateClearsTheRest)
{
    Serve(SlowToUnpackArchive());
    Start();
    run.Send(Login);
    // Once the files are being written.
    ASSERT_TRUE(run.WaitFor(
        [&](const auto&) {
            std::error_code none;
            return fs::exists(run / Staging / "files" / "wwwroot" / "filler", none);
        },
        120s))
        << run.Process().StdErr();
    GetParam().Interrupt(run);

    std::optional<int> exit = run.WaitExit(60s);
    ASSERT_TRUE(exit);
    ExpectOldLauncher();
    if (GetParam().Unwinds) {
        EXPECT_EQ(exit, 0) << run.Process().StdErr();
        EXPECT_THAT(HiddenEntries(run.Folder()), ::testing::IsEmpty());
    } else {
        EXPECT_TRUE(fs::exists(run / Staging)) << "the unpacking was over before the launcher ended";
    }

    Serve(NextLauncherArchive());
    ASSERT_NO_FATAL_FAILURE(Start());
    std::optional<int> next = HandOver();
    ASSERT_TRUE(next) << run.Process().StdErr();
    KillAtEnd stop{*next};
    EXPECT_THAT(HiddenEntries(run.Folder()), ::testing::IsEmpty());
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), nm::test::ReadFile(NM_LOOPBACK_NEXT_LAUNCHER_EXE));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SelfUpdateInterrupted,
    ::testing::Values(InterruptionCase{"Exit", [](LauncherRun& run) { run.Send(R"({"MessageType":"EXIT"})"); }, true},
                      InterruptionCase{"Sigterm", [](LauncherRun& run) { kill(run.Process().Pid(), SIGTERM); }, true},
                      InterruptionCase{"Sigkill", [](LauncherRun& run) { kill(run.Process().Pid(), SIGKILL); }, false}),
    [](const auto& info) { return info.param.Title; });

// The folder may not be written to by the player, only its files: the download has nowhere to go,
// the page hears why and the login goes on, with the launcher's files as they were.
TEST(SelfUpdateReadOnlyFolder, ReportsTheFailedDownloadAndGoesOnWithTheLogin)
{
    LocalHttpServer site{{}, NM_LOOPBACK_WEBSITE_PORT};
    LauncherRun::Options options = Older();
    // Root writes anywhere: the launcher runs as a user of its own then.
    if (geteuid() == 0) options.User = 65534;
    LauncherRun run{options};
    const std::string oldLauncher = nm::test::ReadFile(run / "NMLauncher");
    const std::string oldModule = nm::test::ReadFile(run / "Photino.Native.so");
    const std::string archive = NextLauncherArchive();
    site.SetRoutes(
        {{.Path = ListPath, .Body = List(ArchiveName, Sha256Hex(archive))}, {.Path = ArchivePath, .Body = archive}});
    nm::test::WriteFile(run / "log.txt", "");
    fs::permissions(run.Folder(), fs::perms(0555));
    run.Start();
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run) || !run.Process().Running(); }, 60s));
    auto texts = run.MessageTexts();
    ASSERT_EQ(texts.size(), 6u) << run.Process().StdErr();
    EXPECT_THAT(texts[3], ::testing::StartsWith("Der Download des Updates ist fehlgeschlagen: '"));
    EXPECT_THAT(texts[3], ::testing::HasSubstr("Permission denied [" + run.Folder().string() + "/"));
    EXPECT_EQ(texts[4], LoginFlow);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), oldLauncher);
    EXPECT_EQ(nm::test::ReadFile(run / "Photino.Native.so"), oldModule);
}

// Where the system refuses the backup's hard link (here protected_hardlinks, for a program file of
// another owner that the launcher's user may not write), the program file is renamed to its backup:
// the update goes through without a warning and the backup holds the old launcher.
TEST(SelfUpdateWithoutHardLink, RenamesTheProgramFileToItsBackup)
{
    if (geteuid() != 0) GTEST_SKIP() << "runs the launcher as a user of its own, which needs root";
    if (nm::test::ReadFile("/proc/sys/fs/protected_hardlinks") != "1\n")
        GTEST_SKIP() << "the system allows hard links to other users' files";
    LocalHttpServer site{{}, NM_LOOPBACK_WEBSITE_PORT};
    LauncherRun::Options options = Older();
    options.User = 65534;
    LauncherRun run{options};
    const std::string oldLauncher = nm::test::ReadFile(run / "NMLauncher");
    const std::string oldModule = nm::test::ReadFile(run / "Photino.Native.so");
    const std::string archive = NextLauncherArchive();
    site.SetRoutes(
        {{.Path = ListPath, .Body = List(ArchiveName, Sha256Hex(archive))}, {.Path = ArchivePath, .Body = archive}});
    run.Start();
    ASSERT_EQ(lchown((run / "NMLauncher").c_str(), 0, 0), 0);
    ASSERT_TRUE(run.WaitFor([](const std::vector<json>& ops) { return Count(ops, "created") > 0; }))
        << run.Process().StdErr();

    run.Send(Login);
    EXPECT_EQ(run.WaitExit(120s), 0) << run.Process().StdErr();
    std::optional<int> next = ProcessRunning(run / "NMLauncher", run.Process().Pid());
    ASSERT_TRUE(next) << run.Process().StdErr();
    KillAtEnd stop{*next};
    for (const auto& text : run.MessageTexts())
        EXPECT_FALSE(text.starts_with("Warnung: ")) << text;
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher.bak"), oldLauncher);
    EXPECT_EQ(nm::test::ReadFile(run / "Photino.Native.bak"), oldModule);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), nm::test::ReadFile(NM_LOOPBACK_NEXT_LAUNCHER_EXE));
    EXPECT_FALSE(fs::exists(run / Staging));
}

// The new launcher does not start: the old one's files go back before the page hears why, and the
// login goes on in the old launcher.
TEST_F(SelfUpdate, FailedHandOverPutsTheOldLauncherBack)
{
    Serve(ArchiveOf({{"NMLauncher", "not a program"}, {"Photino.Native.so", "module"}}));
    Start();
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run); }, 60s)) << run.Process().StdErr();
    auto texts = run.MessageTexts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[3], "Entpacke Update...");
    EXPECT_THAT(texts[4], ::testing::StartsWith("Fehler beim Starten: "));
    EXPECT_EQ(texts[5], LoginFlow);
    ExpectOldLauncher();
    EXPECT_FALSE(fs::exists(run / Staging));
    EXPECT_EQ(Count(run.Ops(), "close"), 0u);
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
    ExpectStartsAgain();
}

// A program file without backup cannot go back: the page and standard error name it, the others go
// back all the same.
TEST_F(SelfUpdate, FailedPutBackIsReported)
{
    // A folder in the backup's place refuses the launcher's backup.
    nm::test::WriteFile(run / "NMLauncher.bak" / "keep", "x");
    Serve(ArchiveOf({{"NMLauncher", "not a program"}, {"Photino.Native.so", "module"}}));
    Start();
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run); }, 60s)) << run.Process().StdErr();
    const std::string launcher = (run / "NMLauncher").string();
    auto texts = run.MessageTexts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[3], "Entpacke Update...");
    EXPECT_THAT(texts[4], ::testing::StartsWith("Warnung: Konnte " + launcher + " nicht verschieben: "));
    EXPECT_THAT(texts[5], ::testing::StartsWith("Warnung: Konnte " + launcher + " nicht wiederherstellen: "));
    EXPECT_THAT(texts[6], ::testing::StartsWith("Fehler beim Starten: "));
    EXPECT_THAT(run.Process().StdErr(), ::testing::HasSubstr(texts[5]));
    EXPECT_EQ(nm::test::ReadFile(run / "Photino.Native.so"), oldModule);
    EXPECT_EQ(nm::test::ReadFile(run / "NMLauncher"), "not a program");
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

// Bytes that no compression shrinks.
std::string RandomBytes(std::size_t count)
{
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

struct InterruptedDownloadCase {
    std::string Title;
    std::function<void(LauncherRun&)> Interrupt;
    friend void PrintTo(const InterruptedDownloadCase& c, std::ostream* os) { *os << c.Title; }
};

class SelfUpdateDownloadInterrupted : public SelfUpdate,
                                      public ::testing::WithParamInterface<InterruptedDownloadCase> {};

// The launcher is closed while the update downloads: the download ends at once and its folder goes.
TEST_P(SelfUpdateDownloadInterrupted, EndsAndRemovesTheDownloadFolder)
{
    // Four MiB in pieces of 64 KiB every 200 ms: the download takes about 13 seconds.
    const std::string archive = RandomBytes(4 << 20);
    site.SetRoutes({{.Path = ListPath, .Body = List(ArchiveName, Sha256Hex(archive))},
                    {.Path = ArchivePath, .Body = archive, .ChunkSize = 64 << 10, .ChunkIntervalSeconds = 0.2}});
    Start();
    run.Send(Login);
    ASSERT_TRUE(run.WaitFor([&](const auto&) { return !HiddenEntries(run.Folder()).empty(); }, 60s))
        << run.Process().StdErr();

    GetParam().Interrupt(run);
    EXPECT_EQ(run.WaitExit(10s), 0) << run.Process().StdErr();
    EXPECT_THAT(HiddenEntries(run.Folder()), ::testing::IsEmpty());
    ExpectOldLauncher();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SelfUpdateDownloadInterrupted,
    ::testing::Values(InterruptedDownloadCase{"Exit", [](LauncherRun& run) { run.Send(R"({"MessageType":"EXIT"})"); }},
                      InterruptedDownloadCase{"Sigterm", [](LauncherRun& run) { kill(run.Process().Pid(), SIGTERM); }}),
    [](const auto& info) { return info.param.Title; });

struct FullDiskCase {
    std::string Title;
    // The archive served, made when the test runs.
    std::function<std::string()> Archive;
    // The room left on the launcher's file system once the launcher is there.
    std::uintmax_t Room;
    std::vector<std::string> Texts;
    // The failure text starts with the first and holds the second.
    std::string Failure;
    std::string Reason;
    friend void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.Title; }
};

// The small file system comes first, so the launcher's folder can lie on it.
struct SmallVolume {
    SmallTmpfs volume{160 << 20};
};

class SelfUpdateOnFullDisk : protected SmallVolume,
                             public SelfUpdate,
                             public ::testing::WithParamInterface<FullDiskCase> {
protected:
    SelfUpdateOnFullDisk() : SelfUpdate(OnVolume(volume)) {}

    static LauncherRun::Options OnVolume(const SmallTmpfs& volume)
    {
        LauncherRun::Options options = Older();
        options.Folder = volume / "launcher";
        return options;
    }

    void SetUp() override
    {
        if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    }
};

// The disk fills while the update downloads or unpacks: the page hears why, the login goes on, the
// launcher's files are as they were, nothing of the update stays and the launcher starts again.
TEST_P(SelfUpdateOnFullDisk, ReportsAndGoesOnWithTheLogin)
{
    const FullDiskCase& c = GetParam();
    Serve(c.Archive());
    volume.Fill(c.Room);
    Start();
    run.Send(Login);

    ASSERT_TRUE(run.WaitFor([&](const auto&) { return LoginEnded(run) || !run.Process().Running(); }, 60s));
    std::vector<std::string> texts = run.MessageTexts();
    ASSERT_EQ(texts.size(), c.Texts.size() + 3) << run.Process().StdErr() << ::testing::PrintToString(texts);
    EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + std::ssize(c.Texts)),
                ::testing::ElementsAreArray(c.Texts));
    const std::string& failure = texts[c.Texts.size()];
    EXPECT_THAT(failure, ::testing::StartsWith(c.Failure));
    EXPECT_THAT(failure, ::testing::HasSubstr(c.Reason));
    EXPECT_EQ(failure.back(), '\'');
    EXPECT_EQ(texts[c.Texts.size() + 1], LoginFlow);
    ExpectOldLauncher();
    EXPECT_EQ(nm::test::ReadFile(run / "wwwroot" / "index.html"), "<!DOCTYPE html><html><body>test page</body></html>");
    EXPECT_THAT(HiddenEntries(run.Folder()), ::testing::IsEmpty());
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
    ExpectStartsAgain();
}

const std::vector<std::string> UpToDownload = {Checking, "Führe Update auf Version '" + Next + "' durch...",
                                               "Lade Update herunter..."};
const std::vector<std::string> UpToUnpacking = {Checking, "Führe Update auf Version '" + Next + "' durch...",
                                                "Lade Update herunter...", "Entpacke Update..."};
const std::string DownloadFailed = "Der Download des Updates ist fehlgeschlagen: '";
const std::string UnpackingFailed = "Das Update konnte nicht entpackt werden: '";

// A launcher archive with so many small files that they take many times their size on disk.
std::string ManySmallFiles()
{
    std::map<std::string, std::string> files{{"NMLauncher", Script}, {"Photino.Native.so", "module"}};
    for (int i = 0; i < 1000; ++i)
        files["wwwroot/filler/" + std::to_string(i)] = std::string(100, 'x');
    return ArchiveOf(files);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpdateOnFullDisk,
                         ::testing::Values(FullDiskCase{"DownloadOutOfRoom", [] { return RandomBytes(3 << 20); },
                                                        1 << 20, UpToDownload, DownloadFailed,
                                                        "No space left on device"},
                                           FullDiskCase{"UnpackingOutOfRoom", ManySmallFiles, 1 << 20, UpToUnpacking,
                                                        UnpackingFailed, "No space left on device"},
                                           FullDiskCase{"RefusedForRoom",
                                                        [] {
                                                            return ArchiveOf(
                                                                {{"NMLauncher", Script},
                                                                 {"Photino.Native.so", "module"},
                                                                 {"wwwroot/large", std::string(4 << 20, '\0')}});
                                                        },
                                                        1 << 20, UpToUnpacking, UnpackingFailed, "bytes are free"}),
                         [](const auto& info) { return info.param.Title; });

} // namespace
