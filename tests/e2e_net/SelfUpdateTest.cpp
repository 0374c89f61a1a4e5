// The self-update of the real launcher against a stand-in of the world's web site on its loopback
// port, with a real hand-over to the next version.
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::HttpRoute;
using nm::test::LauncherRun;
using nm::test::LocalHttpServer;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

const std::string Old = NM_VERSION_TEXT;
const std::string Next = NM_NEXT_VERSION_TEXT;
const std::string ListPath = "/api/launcher-downloads";
const std::string ArchiveName = "NMLauncher-" + Next + "-linux-x64.zip";
const std::string ArchivePath = "/files/" + ArchiveName;
const std::string Checking = "Prüfe auf neue Launcher-Version";
const std::string LoginFlow = "Starte Login Flow";
// No cloud listens on its loopback port here: the login after the self-update ends at once.
const std::string NoCloud = "Fehler beim Login: '";
const std::string Login = R"({"MessageType":"LOGIN"})";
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

// The older launcher in a folder of its own, its window created, and the stand-in web site.
class SelfUpdate : public ::testing::Test {
protected:
    LocalHttpServer site{{}, NM_LOOPBACK_WEBSITE_PORT};
    LauncherRun run{Older()};

    void Start(const std::vector<std::string>& args = {})
    {
        run.Start(args);
        ASSERT_TRUE(run.WaitFor([](const std::vector<json>& ops) {
            return std::any_of(ops.begin(), ops.end(), [](const json& op) { return op.value("op", "") == "created"; });
        }));
    }

    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = 60s)
    {
        return run.WaitFor([&](const auto&) { return HasText(run, text); }, limit);
    }
};

TEST_F(SelfUpdate, HandsOverToTheNextVersionWhichReportsTheUpdate)
{
    const std::string archive = NextLauncherArchive();
    site.SetRoutes(
        {{.Path = ListPath, .Body = List(ArchiveName, Sha256Hex(archive))}, {.Path = ArchivePath, .Body = archive}});
    const std::string oldLauncher = nm::test::ReadFile(run / "NMLauncher");
    const std::string oldModule = nm::test::ReadFile(run / "Photino.Native.so");
    Start();
    run.Send(Login);

    // The older launcher closes its window and ends; the next one runs on in the same folder.
    std::optional<int> oldExit = run.WaitExit(120s);
    ASSERT_TRUE(oldExit) << run.Process().StdErr();
    EXPECT_EQ(oldExit, 0) << run.Process().StdErr();
    std::optional<int> next = ProcessRunning(run / "NMLauncher", run.Process().Pid());
    ASSERT_TRUE(next) << run.Process().StdErr();
    struct Stop {
        int pid;
        ~Stop()
        {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
        }
    } stop{*next};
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

} // namespace
