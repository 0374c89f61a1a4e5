/*
 * Tests StartProgram and the process handle it returns, running small shell scripts written into a
 * per-test temporary folder. Each script reports what it saw, such as its arguments, its pid or
 * its open descriptors, by writing files that the test reads back. WaitForExit takes a time limit
 * and returns whether the program ended within it. The tests check that arguments pass unchanged
 * and that bare names are looked up on PATH. They also check that an overrun leaves the program
 * running in its own session, that a dropped handle still has its child reaped, and that start
 * failures raise std::system_error.
 */
#include "Platform/Process/StartedProcess.hpp"

#include "ParamName.hpp"
#include "ProcessTestSupport.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace nm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A generous limit for waits that are expected to succeed, so a slow machine does not cause false
// failures.
constexpr auto longEnough = 10s;

class StartProgramTest : public testing::Test {
protected:
    // A script that writes its pid to "pid", then runs `rest`.
    fs::path PidScript(const std::string& rest)
    {
        return test::WriteScript(dir_ / "child", test::WriteAtOnce("echo $$", dir_ / "pid") + "\n" + rest);
    }

    // Waits for the pid file and returns its number, or -1 when the file never appeared, which
    // callers reject with ASSERT_GT.
    pid_t AwaitPid()
    {
        const auto text = test::AwaitFile(dir_ / "pid");
        return text ? static_cast<pid_t>(std::stoi(*text)) : -1;
    }

    test::TempDir dir_;
};

class ArgumentsTest : public StartProgramTest, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ArgumentsTest, EachElementArrivesAsOneArgument)
{
    const auto& arguments = GetParam();
    // The script prints the argument count, then each argument between brackets. An empty argument
    // shows as '[]', and a split or merged argument changes the count.
    const auto script =
        test::WriteScript(dir_ / "args", "{ echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
                                             (dir_ / "out").string() + "'");

    auto process = StartProgram(script, arguments);
    ASSERT_TRUE(process.WaitForExit(longEnough));

    std::string expected = std::to_string(arguments.size()) + "\n";
    for (const auto& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(test::ReadFile(dir_ / "out"), expected);
}

// The third list holds blanks, quotes, an empty string, '$' and '*', a backslash and shell
// operators, and each must arrive unchanged and unsplit.
INSTANTIATE_TEST_SUITE_P(Lists, ArgumentsTest,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"create-profile", "--name=Nebelmoor Testserver"},
                                         std::vector<std::string>{"with  blanks", "it's \"quoted\"", "", "$HOME *",
                                                                  "back\\slash", "semi;colon && echo no"}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param); });

TEST_F(StartProgramTest, NameWithoutSlashIsFoundThroughPath)
{
    test::WriteScript(dir_ / "nm-tool", "echo found > '" + (dir_ / "out").string() + "'");
    // The test folder is put on PATH for this test, so the bare name resolves to the script
    // written there.
    test::ScopedPath path(dir_.Path());

    auto process = StartProgram("nm-tool", {});

    ASSERT_TRUE(process.WaitForExit(longEnough));
    EXPECT_EQ(test::ReadFile(dir_ / "out"), "found\n");
}

TEST_F(StartProgramTest, WaitEndsWhenTheProgramEnds)
{
    auto process = StartProgram(PidScript("exit 3"), {});
    EXPECT_TRUE(process.WaitForExit(longEnough));
    // Once the program has ended, a zero-length wait succeeds at once, so repeated waits keep
    // reporting true.
    EXPECT_TRUE(process.WaitForExit(0ms));
}

TEST_F(StartProgramTest, OverrunLimitLeavesTheProgramRunningInItsOwnSession)
{
    // exec replaces the shell in place, so the pid the script recorded belongs to the sleeping
    // program itself.
    auto process = StartProgram(PidScript("exec sleep 30"), {});
    const pid_t pid = AwaitPid();
    ASSERT_GT(pid, 0);
    test::KillAtEnd kill(pid);

    EXPECT_FALSE(process.WaitForExit(200ms));
    // Signal 0 only checks that the pid still exists; passing the time limit must not stop the
    // program.
    EXPECT_EQ(::kill(pid, 0), 0) << "the program was stopped";
    // The session id equals the pid, so the program leads a new session of its own.
    EXPECT_EQ(getsid(pid), pid);
}

TEST_F(StartProgramTest, ProgramIsCollectedAfterTheCallerStoppedWaiting)
{
    pid_t pid = -1;
    {
        auto process = StartProgram(PidScript("sleep 0.3"), {});
        pid = AwaitPid();
        ASSERT_GT(pid, 0);
        // The handle is dropped while the program still runs. AwaitGone then checks that the pid
        // disappears instead of lingering unreaped.
        EXPECT_FALSE(process.WaitForExit(0ms));
    }
    test::KillAtEnd kill(pid);
    EXPECT_TRUE(test::AwaitGone(pid)) << "left as a zombie";
}

TEST_F(StartProgramTest, OpenFilesAreNotInherited)
{
    // dup2 places the file at descriptor 100 without close-on-exec. The child script checks /proc
    // for fd 100, which must not be open in it.
    const int file = open((dir_ / "pid").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_NE(file, -1);
    constexpr int inheritable = 100;
    ASSERT_EQ(dup2(file, inheritable), inheritable);
    close(file);

    auto process = StartProgram(
        test::WriteScript(dir_ / "fds", "if [ -e /proc/$$/fd/100 ]; then echo open; else echo closed; fi > '" +
                                            (dir_ / "out").string() + "'"),
        {});
    ASSERT_TRUE(process.WaitForExit(longEnough));
    // Descriptor 100 is closed only after the child ended, so it stayed open in the parent for the
    // whole start.
    close(inheritable);

    EXPECT_EQ(test::ReadFile(dir_ / "out"), "closed\n");
}

struct FailureCase {
    const char* Label;
    const char* Program; // below the test's folder unless it has no slash
    std::errc Error;
};

// Failure messages show only the program of a case.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.Program;
}

class StartFailureTest : public StartProgramTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, RaisesTheSystemErrorNamingTheProgram)
{
    const auto& c = GetParam();
    test::WriteFile(dir_ / "plain.txt", "no program");
    test::ScopedPath path(dir_.Path());
    // A name with a slash is made absolute under the test folder; a bare name stays as given so it
    // goes through the PATH lookup.
    const std::string program =
        std::string(c.Program).find('/') == std::string::npos ? std::string(c.Program) : (dir_ / c.Program).string();
    try {
        StartProgram(program, {"arg"});
        FAIL() << "started " << program;
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(c.Error));
        // The message must quote the program exactly as it was passed, between single quotes.
        EXPECT_THAT(e.what(), testing::HasSubstr("'" + program + "'"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartFailureTest,
    testing::Values(FailureCase{"Missing", "missing/ClassicUOLauncher", std::errc::no_such_file_or_directory},
                    FailureCase{"NotExecutable", "./plain.txt", std::errc::permission_denied},
                    FailureCase{"NotOnPath", "nm-no-such-tool", std::errc::no_such_file_or_directory}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace nm
