#include "Service/ProcessService.hpp"

#include "HeadlessWindow.hpp"
#include "Service/LogService.hpp"
#include "StandInClassicUO.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace nm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A log of its own and the recording stand-in program in a temporary folder.
class ProcessServiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path program = dir / "bin" / "ClassicUOLauncher";
    std::filesystem::path logFile = dir / "log.txt";
    // Declared before service, which is constructed with a reference to it.
    LogService log{logFile};
    ProcessService service{log};
    test::StandInClassicUO standIn{dir / "bin"};

    void SetUp() override { test::StandInClassicUO::InstallAt(program); }

    // Writes an entry, then checks whether it reached the file once the log is flushed or closed.
    bool LogAccepts(const std::string& text)
    {
        log.Write("probe", text);
        log.Flush();
        // False once the log is closed, since writes to a closed LogService are dropped.
        return test::ReadFile(logFile).find(text) != std::string::npos;
    }
};

struct ArgumentCase {
    const char* name;
    // nullopt and an empty vector must both arrive as no arguments at all.
    std::optional<std::vector<std::string>> args;
    std::vector<std::string> arrived;
};

class ProcessServiceArguments : public ProcessServiceTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ProcessServiceArguments, EachElementArrivesAsOneArgument)
{
    EXPECT_TRUE(service.StartProcess(program.string(), GetParam().args, nullptr, 20s));
    EXPECT_THAT(standIn.Calls(), ElementsAre(GetParam().arrived));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessServiceArguments,
    ::testing::Values(ArgumentCase{"Absent", std::nullopt, {}}, ArgumentCase{"Empty", std::vector<std::string>{}, {}},
                      ArgumentCase{
                          "BlanksAndQuotes",
                          std::vector<std::string>{"--name=Nebelmoor Testserver", "say \"hi\"", "it's", "back\\slash",
                                                   "", "$HOME *"},
                          {"--name=Nebelmoor Testserver", "say \"hi\"", "it's", "back\\slash", "", "$HOME *"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessServiceTest, WithoutTimeLimitReturnsAtOnceWhileTheProgramRuns)
{
    standIn.HangOn("wait");
    // With no time limit StartProcess returns true at once; kill with signal 0 only checks the
    // hanging process still exists.
    EXPECT_TRUE(service.StartProcess(program.string(), std::vector<std::string>{"wait"}, nullptr, std::nullopt));
    auto pid = standIn.HangingPid("wait", 20s);
    ASSERT_TRUE(pid);
    EXPECT_EQ(::kill(*pid, 0), 0);
}

TEST_F(ProcessServiceTest, ATimeLimitOverrunGivesFalseAndLeavesTheProgramRunning)
{
    standIn.HangOn("wait");
    // The 300 ms limit runs out while the program hangs, so the result is false, yet the process
    // must not be killed.
    EXPECT_FALSE(service.StartProcess(program.string(), std::vector<std::string>{"wait"}, nullptr, 300ms));
    auto pid = standIn.HangingPid("wait", 20s);
    ASSERT_TRUE(pid);
    EXPECT_EQ(::kill(*pid, 0), 0) << "the program must keep running after the limit";
}

TEST_F(ProcessServiceTest, TheLogIsClosedBeforeASuccessfulStart)
{
    ASSERT_TRUE(LogAccepts("before"));
    EXPECT_TRUE(service.StartProcess(program.string(), std::nullopt, nullptr, 20s));
    // The log is closed by the start, so a later probe entry never reaches the file while the
    // earlier one stays.
    EXPECT_FALSE(LogAccepts("after"));
    EXPECT_THAT(test::ReadFile(logFile), HasSubstr("before"));
}

TEST_F(ProcessServiceTest, AMissingProgramWithoutWindowGivesFalseAndStillClosesTheLog)
{
    // Even a failed start closes the log.
    EXPECT_FALSE(service.StartProcess((dir / "missing").string(), std::nullopt, nullptr, 20s));
    EXPECT_FALSE(LogAccepts("after"));
}

TEST_F(ProcessServiceTest, AMissingProgramWithWindowSendsOneTextAndLeavesTheWindowOpen)
{
    test::HeadlessWindow window;
    auto missing = (dir / "missing").string();
    EXPECT_FALSE(service.StartProcess(missing, std::vector<std::string>{"play"}, &window.Window(), std::nullopt));
    auto texts = window.MessageTexts();
    // Exactly one text goes to the window: an error prefix followed by text containing the missing
    // path.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], StartsWith("Fehler beim Starten: "));
    EXPECT_THAT(texts[0], HasSubstr(missing));
    EXPECT_FALSE(window.CloseRequested());
}

TEST_F(ProcessServiceTest, ASuccessfulStartClosesTheWindowAfterTheWait)
{
    test::HeadlessWindow window;
    EXPECT_TRUE(service.StartProcess(program.string(), std::vector<std::string>{"play"}, &window.Window(), 20s));
    EXPECT_TRUE(window.WaitClosed(20s));
    EXPECT_THAT(window.MessageTexts(), IsEmpty());
    EXPECT_THAT(standIn.Calls(), ElementsAre(ElementsAre("play")));
}

TEST_F(ProcessServiceTest, AnOverrunWithWindowStillClosesIt)
{
    test::HeadlessWindow window;
    standIn.HangOn("wait");
    EXPECT_FALSE(service.StartProcess(program.string(), std::vector<std::string>{"wait"}, &window.Window(), 300ms));
    // An overrun still returns false, but the window is asked to close all the same.
    EXPECT_TRUE(window.WaitClosed(20s));
}

} // namespace
} // namespace nm
