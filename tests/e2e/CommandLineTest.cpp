// The command line of the real executable: what ends the process before any window, and what
// starts the launcher.
#include "LauncherRun.hpp"
#include "ParamName.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using nm::test::LauncherRun;

namespace {

// One run that must end before any window exists: its arguments, the expected exit code, a text
// the standard output must contain, and whether standard error must be empty.
struct NoWindowCase {
    std::vector<std::string> Args;
    int ExitCode;
    std::string OutContains;
    // True in every case that exits with 0 and false in every case that exits with 1, so each
    // rejected command line must write something to standard error.
    bool ErrEmpty;
};

class CommandLineWithoutWindow : public testing::TestWithParam<NoWindowCase> {};

TEST_P(CommandLineWithoutWindow, EndsWithoutWindowAndLeavesTheLogAlone)
{
    const auto& c = GetParam();
    LauncherRun run;
    // A log from an earlier run is written first, so the last check proves the run neither
    // truncated log.txt nor appended to it.
    nm::test::WriteFile(run / "log.txt", "previous run\n");
    run.Start(c.Args);
    ASSERT_EQ(run.WaitExit(30s), c.ExitCode);
    EXPECT_NE(run.Process().StdOut().find(c.OutContains), std::string::npos) << run.Process().StdOut();
    EXPECT_EQ(run.Process().StdErr().empty(), c.ErrEmpty) << run.Process().StdErr();
    // The same predicate that the window tests wait for must not hold for the run's recorded
    // operations.
    EXPECT_FALSE(LauncherRun::Created(run.Ops()));
    EXPECT_EQ(run.Log(), "previous run\n");
}

// Expected in standard output both for the help switches and for each rejected command line below.
const std::string Description = "NMLauncher - Dein Einstieg in die alte Nebelmoor";

// The exit-1 cases cover an option that needs a value but has none, an unknown option, a
// misspelled option whose output names the close one, a non-boolean value, and --version combined
// with another option. The lambda names each case from its index and arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineWithoutWindow,
    testing::Values(NoWindowCase{{"--help"}, 0, Description, true}, NoWindowCase{{"-h"}, 0, Description, true},
                    NoWindowCase{{"/h"}, 0, Description, true}, NoWindowCase{{"-?"}, 0, Description, true},
                    NoWindowCase{{"/?"}, 0, Description, true}, NoWindowCase{{"--version"}, 0, NM_VERSION_TEXT, true},
                    NoWindowCase{{"[suggest]", "--no"}, 0, "--no-self-update", true},
                    NoWindowCase{{"--updated-from"}, 1, Description, false},
                    NoWindowCase{{"--gibtsnicht"}, 1, Description, false},
                    NoWindowCase{{"--no-self-updat"}, 1, "--no-self-update", false},
                    NoWindowCase{{"--no-self-update", "vielleicht"}, 1, Description, false},
                    NoWindowCase{{"--version", "--no-self-update"}, 1, Description, false}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.Args); });

// Unlike the containment check above, the whole output must be the version text followed by one
// line feed.
TEST(CommandLine, VersionPrintsTheBuildVersionAlone)
{
    LauncherRun run;
    run.Start({"--version"});
    ASSERT_EQ(run.WaitExit(30s), 0);
    EXPECT_EQ(run.Process().StdOut(), std::string(NM_VERSION_TEXT) + "\n");
}

struct WindowCase {
    std::vector<std::string> Args;
    bool SelfUpdate;
    // Lets gtest print a case as its bracketed arguments, e.g. {"--no-self-update", "true"} prints
    // as "[--no-self-update][true]".
    friend void PrintTo(const WindowCase& c, std::ostream* os)
    {
        for (const auto& arg : c.Args)
            *os << "[" << arg << "]";
    }
};

class CommandLineStartsWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(CommandLineStartsWindow, OpensTheWindowWithTheSelfUpdateAsGivenAndEndsWithZero)
{
    LauncherRun run;
    run.Start(GetParam().Args);
    // Messages are sent only once the window exists.
    ASSERT_TRUE(run.WaitFor(LauncherRun::Created));
    // LOGIN's first line tells whether the self-update is on for the run.
    run.Send(R"({"MessageType":"LOGIN"})");
    // Waits for the login's start line; the line that is checked comes earlier, so it is there by
    // then.
    ASSERT_TRUE(run.WaitFor([&](const auto&) {
        auto texts = run.MessageTexts();
        return std::find(texts.begin(), texts.end(), "Starte Login Flow") != texts.end();
    }));
    EXPECT_EQ(run.MessageTexts().at(0), GetParam().SelfUpdate ? "Prüfe auf neue Launcher-Version"
                                                              : "Selbst-Update des Launchers wurde deaktiviert");
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

// "--no-self-update false" keeps the self-update on, and naming a previous version does not switch
// it off.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineStartsWindow,
                         testing::Values(WindowCase{{}, true}, WindowCase{{"--no-self-update"}, false},
                                         WindowCase{{"--no-self-update", "true"}, false},
                                         WindowCase{{"--no-self-update", "false"}, true},
                                         WindowCase{{"--updated-from", "0.7.1.0"}, true}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.Args); });

TEST(CommandLine, ResponseFileTakesThePlaceOfItsArguments)
{
    LauncherRun run;
    nm::test::WriteFile(run / "args.rsp", "--updated-from 0.7.1.0\n");
    run.Start({"@" + (run / "args.rsp").string()});
    run.Send(R"({"MessageType":"READY"})");
    ASSERT_TRUE(run.WaitForPosts(1));
    EXPECT_EQ(run.MessageTexts().at(0),
              "Update des Launchers von Version 0.7.1.0 auf Version " NM_VERSION_TEXT " erfolgreich!");
}

// With an empty value the update notice is left out, and the first post is the note that the
// configuration file is missing.
TEST(CommandLine, AnEmptyUpdatedFromReportsNoUpdate)
{
    LauncherRun run;
    run.Start({"--updated-from="});
    run.Send(R"({"MessageType":"READY"})");
    ASSERT_TRUE(run.WaitForPosts(1)) << run.Process().StdErr();
    EXPECT_EQ(run.MessageTexts().at(0), "Konfigurationsdatei existiert noch nicht");
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

TEST(CommandLine, SecondLauncherInTheSameFolderCannotOpenTheLogAndEndsWithOne)
{
    LauncherRun first;
    first.Start();
    ASSERT_TRUE(first.WaitFor(LauncherRun::Created));
    first.Send(R"({"MessageType":"READY"})");
    // The first run has answered READY, so it is fully running before the second one starts.
    ASSERT_TRUE(first.WaitForPosts(1));

    nm::test::ChildProcess::Options options;
    options.WorkingDirectory = first.Folder();
    options.Environment = {{"PHOTINO_HEADLESS_IN", "/dev/null"},
                           {"PHOTINO_HEADLESS_OUT", (first / "second-out.jsonl").string()}};
    nm::test::ChildProcess second(first / "NMLauncher", {}, options);
    // The second launcher cannot open log.txt while the first holds it, so it ends with 1 and
    // names the file on standard error.
    ASSERT_EQ(second.Wait(30s), 1);
    EXPECT_NE(second.StdErr().find("log.txt"), std::string::npos) << second.StdErr();
    // Its headless output file never appears, which shows that it ended before it wrote anything
    // for the page.
    EXPECT_FALSE(std::filesystem::exists(first / "second-out.jsonl"));

    first.Send(R"({"MessageType":"EXIT"})");
    ASSERT_EQ(first.WaitExit(30s), 0);
    // The first run's log still records its READY, so the second run left that log alone.
    EXPECT_NE(first.Log().find("[received] {\"MessageType\":\"READY\"}"), std::string::npos);
}

// Each case leaves out exactly one of the page and the icon.
struct MissingFileCase {
    bool WithPage;
    bool WithIcon;
};

class CommandLineMissingFile : public testing::TestWithParam<MissingFileCase> {};

TEST_P(CommandLineMissingFile, EndsWithOneAndNoWindow)
{
    LauncherRun::Options options;
    options.WithPage = GetParam().WithPage;
    options.WithIcon = GetParam().WithIcon;
    LauncherRun run(options);
    run.Start();
    ASSERT_EQ(run.WaitExit(30s), 1);
    EXPECT_FALSE(run.Process().StdErr().empty());
    EXPECT_FALSE(LauncherRun::Created(run.Ops()));
}

// WithPage true means the icon is the file that is missing, hence "NoIcon".
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineMissingFile,
                         testing::Values(MissingFileCase{false, true}, MissingFileCase{true, false}),
                         [](const auto& info) { return std::string(info.param.WithPage ? "NoIcon" : "NoPage"); });

} // namespace
