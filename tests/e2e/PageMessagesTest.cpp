// The page's messages through the real executable and the headless window module.
#include "AppScript.hpp"
#include "LauncherRun.hpp"
#include "ParamName.hpp"
#include "SmallTmpfs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::LauncherRun;

namespace {

// Keeps every recorded op whose "op" field equals name, in recorded order. An op without an "op"
// field reads as the empty name, so it matches only an empty name.
std::vector<json> OpsNamed(const std::vector<json>& ops, const std::string& name)
{
    std::vector<json> found;
    for (const auto& op : ops)
        if (op.value("op", "") == name) found.push_back(op);
    return found;
}

// True when at least one recorded op carries the name; tests use it as a WaitFor condition.
bool Has(const std::vector<json>& ops, const std::string& name)
{
    return !OpsNamed(ops, name).empty();
}

// A launcher whose window exists and has reported its start position.
struct Started {
    // Waiting for the first "position" op means every test starts from a window whose start
    // position is known. EXPECT rather than ASSERT lets a test go on after a timeout;
    // StartPosition then throws on the missing entry.
    explicit Started(LauncherRun::Options options = {}, std::vector<std::string> args = {}) : run(std::move(options))
    {
        run.Start(args);
        EXPECT_TRUE(run.WaitFor([](const auto& ops) { return Has(ops, "position"); }));
    }
    // Ends the run through EXIT and waits for the process.
    void Exit()
    {
        run.Send(R"({"MessageType":"EXIT"})");
        // The launcher must end with code 0; on failure its standard error is printed.
        EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
    }
    LauncherRun run;
};

// The position the module reports once right after creation.
json StartPosition(const std::vector<json>& ops)
{
    // at(0) throws when no position was reported, so an empty list is never read past its end.
    return OpsNamed(ops, "position").at(0);
}

TEST(Ready, AnswersWithTheVersion)
{
    Started s;
    s.run.Send(R"({"MessageType":"READY"})");
    // The predicate ignores the ops it is given and scans the posts instead, until some post is a
    // VERSION.
    ASSERT_TRUE(s.run.WaitFor([&](const auto&) {
        for (const auto& p : s.run.Posts())
            if (p.at("MessageType") == "VERSION") return true;
        return false;
    }));
    for (const auto& p : s.run.Posts()) {
        if (p.at("MessageType") == "VERSION") {
            // Every VERSION post, not only the first, must carry the compiled-in version text and
            // no values.
            EXPECT_EQ(p, nm::test::Message("VERSION", {}, NM_VERSION_TEXT));
        }
    }
    // Without --updated-from, the first page text, if there is one, must not be the update line.
    EXPECT_TRUE(s.run.MessageTexts().empty() || s.run.MessageTexts().front().rfind("Update des Launchers", 0) != 0);
    s.Exit();
}

TEST(Ready, UpdatedFromIsReportedFirstOnEveryReady)
{
    Started s({}, {"--updated-from", "0.7.1.0"});
    // NM_VERSION_TEXT is a string literal, so it joins the surrounding literals at compile time.
    const std::string line = "Update des Launchers von Version 0.7.1.0 auf Version " NM_VERSION_TEXT " erfolgreich!";
    for (int round = 0; round < 2; ++round) {
        // Earlier posts stay in the list, so before is the index that the first answer to this
        // READY will get.
        std::size_t before = s.run.Posts().size();
        s.run.Send(R"({"MessageType":"READY"})");
        // The forum's answer is the last of each READY.
        ASSERT_TRUE(s.run.WaitFor([&](const auto&) {
            for (std::size_t i = before; i < s.run.Posts().size(); ++i)
                if (s.run.Posts()[i].at("MessageType") == "FORUMMESSAGE") return true;
            return false;
        }));
        // In both rounds, the update line must be the very first post after the READY, so it is
        // reported again and not only once.
        EXPECT_EQ(s.run.Posts().at(before), nm::test::Message("MESSAGE", {}, line));
    }
    s.Exit();
}

struct MoveCase {
    int Dx;
    int Dy;
    // False for the case where the window must not report a second position.
    bool Moves;
};

class MoveWindow : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveWindow, MovesByTheOffsets)
{
    const auto& c = GetParam();
    Started s;
    json start = StartPosition(s.run.Ops());
    s.run.Send(json{{"MessageType", "MOVEWINDOW"}, {"Value", c.Dx}, {"NextValue", c.Dy}}.dump());
    if (c.Moves) {
        // A move must add exactly one position, equal to the start plus the offsets. For example,
        // a start of (100, 50) moved by Dx 10 and Dy -4 must report (110, 46).
        ASSERT_TRUE(s.run.WaitFor([](const auto& ops) { return OpsNamed(ops, "position").size() == 2; }));
        auto moved = OpsNamed(s.run.Ops(), "position")[1];
        EXPECT_EQ(moved.at("x"), start.at("x").get<int>() + c.Dx);
        EXPECT_EQ(moved.at("y"), start.at("y").get<int>() + c.Dy);
    } else {
        // A zero move must produce no second position within 500 ms. Here a false result from the
        // wait is the pass.
        EXPECT_FALSE(s.run.WaitFor([](const auto& ops) { return OpsNamed(ops, "position").size() > 1; }, 500ms));
    }
    s.Exit();
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveWindow,
                         testing::Values(MoveCase{0, 0, false}, MoveCase{10, -4, true}, MoveCase{25, 40, true},
                                         MoveCase{-30, -7, true}, MoveCase{0, 5, true}),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                             // Builds parameter names such as "By10AndMinus4", because a test name
                             // cannot hold a minus sign.
                             auto named = [](int v) { return (v < 0 ? "Minus" : "") + std::to_string(std::abs(v)); };
                             return "By" + named(info.param.Dx) + "And" + named(info.param.Dy);
                         });

TEST(MoveWindowBurst, EveryMoveOfABurstCounts)
{
    Started s;
    json start = StartPosition(s.run.Ops());
    const int moves = 300;
    for (int i = 0; i < moves; ++i)
        s.run.Send(R"({"MessageType":"MOVEWINDOW","Value":1,"NextValue":2})");
    // 300 moves of (1, 2) must add 300 to the start x and 600 to the start y.
    const int x = start.at("x").get<int>() + moves;
    const int y = start.at("y").get<int>() + 2 * moves;
    auto last = [](const std::vector<json>& ops) { return OpsNamed(ops, "position").back(); };
    // One position per move plus the start one makes 301 entries within 60 s. On failure, the
    // count that was reached is printed.
    EXPECT_TRUE(s.run.WaitFor([](const auto& ops) { return OpsNamed(ops, "position").size() == moves + 1; }, 60s))
        << OpsNamed(s.run.Ops(), "position").size();
    // The last position must equal the start plus (300, 600), so no move of the burst was lost or
    // merged with another.
    EXPECT_EQ(last(s.run.Ops()), (json{{"op", "position"}, {"x", x}, {"y", y}}));
    s.Exit();
}

struct DpiCase {
    int Dpi;
    int Width;
    int Height;
};

class DpiAwareSize : public testing::TestWithParam<DpiCase> {};

TEST_P(DpiAwareSize, SizedAfterCreationAndOnlyWhenItDiffers)
{
    const auto& c = GetParam();
    LauncherRun::Options options;
    options.Dpi = c.Dpi;
    Started s(options);
    // The move gives the window a later chance to be resized. The size ops are read only after
    // Exit, so every op is recorded by then.
    s.run.Send(R"({"MessageType":"MOVEWINDOW","Value":3,"NextValue":3})");
    ASSERT_TRUE(s.run.WaitFor([](const auto& ops) { return OpsNamed(ops, "position").size() == 2; }));
    s.Exit();
    auto sizes = OpsNamed(s.run.Ops(), "size");
    // At 1024x800, the Dpi 96 case, the window keeps its created size and no size op may appear.
    if (c.Width == 1024 && c.Height == 800) {
        EXPECT_TRUE(sizes.empty());
    } else {
        ASSERT_EQ(sizes.size(), 1u) << "sized once after creation, not again after the move";
        EXPECT_EQ(sizes[0], (json{{"op", "size"}, {"width", c.Width}, {"height", c.Height}}));
    }
}

// The table's sizes are 1024x800 scaled by Dpi/96 with the fraction dropped. Dpi 100 gives
// 1024*100/96 = 1066.67, so 1066, and 800*100/96 = 833.3, so 833.
INSTANTIATE_TEST_SUITE_P(Cases, DpiAwareSize,
                         testing::Values(DpiCase{96, 1024, 800}, DpiCase{120, 1280, 1000}, DpiCase{144, 1536, 1200},
                                         DpiCase{100, 1066, 833}),
                         [](const testing::TestParamInfo<DpiCase>& info) {
                             return "Dpi" + std::to_string(info.param.Dpi);
                         });

TEST(Exit, NotifiesClosesAndFlushesTheLog)
{
    Started s;
    s.Exit();
    auto ops = s.run.Ops();
    auto notifications = OpsNamed(ops, "notification");
    // EXIT must show exactly one notification, with the fixed title and "Logge aus" text, and
    // close the window.
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].at("title"), "Nebelmoor Launcher");
    EXPECT_EQ(notifications[0].at("text"), "Logge aus");
    EXPECT_TRUE(Has(ops, "close"));
    // The received EXIT entry must be in the log, so it was written out before the process ended.
    EXPECT_NE(s.run.Log().find("[received] {\"MessageType\":\"EXIT\"}\n"), std::string::npos);
}

class ClosedBySignal : public testing::TestWithParam<int> {};

// SIGINT and SIGTERM close the window as EXIT does: the notification, the logout started, the log
// written to its end and closed, exit code 0.
TEST_P(ClosedBySignal, NotifiesClosesAndWritesTheWholeLog)
{
    Started s;
    s.run.Send(R"({"MessageType":"READY"})");
    // The forum's answer is the last of READY; its entry stays in the log's buffer until the close.
    ASSERT_TRUE(s.run.WaitFor([&](const auto&) {
        auto posts = s.run.Posts();
        return !posts.empty() && posts.back().at("MessageType") == "FORUMMESSAGE";
    }));
    // kill returns 0 only when the signal reached the launcher's pid.
    ASSERT_EQ(kill(s.run.Process().Pid(), GetParam()), 0);
    EXPECT_EQ(s.run.WaitExit(30s), 0) << s.run.Process().StdErr();

    auto ops = s.run.Ops();
    auto notifications = OpsNamed(ops, "notification");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].at("text"), "Logge aus");
    EXPECT_TRUE(Has(ops, "close"));
    const std::string log = s.run.Log();
    // The last [send] entry must be the forum's answer, and the log must end with its closing
    // brace and newline. Together these show the buffered entry reached the file whole.
    const std::size_t last = log.rfind("[send] ");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_NE(log.find("\"FORUMMESSAGE\"", last), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("}\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosedBySignal, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "Sigint" : "Sigterm"); });

TEST(Exit, WhileOtherMessagesAreStillAnsweredEndsCleanly)
{
    Started s;
    // EXIT arrives while five READY messages may still be answered. The close must not raise a
    // crash box.
    for (int i = 0; i < 5; ++i)
        s.run.Send(R"({"MessageType":"READY"})");
    s.Exit();
    EXPECT_FALSE(Has(s.run.Ops(), "message")) << "no crash box";
}

struct UnknownCase {
    std::string Text;
    std::string Answer;
};

class UnknownType : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownType, IsAnsweredWithItsNameOrNumber)
{
    Started s;
    s.run.Send(GetParam().Text);
    ASSERT_TRUE(s.run.WaitForPosts(1));
    // The first post must answer the unknown type by its name or number.
    EXPECT_EQ(s.run.Posts().at(0), nm::test::Message("MESSAGE", {}, "Message nicht erkannt: " + GetParam().Answer));
    s.Exit();
}

// In the table, a lowercase name is answered in capitals and the number 3 by the name MESSAGE.
// Other numbers, such as 99 and -1, are answered as the number itself.
INSTANTIATE_TEST_SUITE_P(Cases, UnknownType,
                         testing::Values(UnknownCase{R"({"MessageType":"FILECOUNT"})", "FILECOUNT"},
                                         UnknownCase{R"({"MessageType":"version"})", "VERSION"},
                                         UnknownCase{R"({"MessageType":3,"Message":"x"})", "MESSAGE"},
                                         UnknownCase{R"({"MessageType":99})", "99"},
                                         UnknownCase{R"({"MessageType":-1})", "-1"}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.Answer); });

TEST(PageText, LiteralNullIsLoggedAndNotAnswered)
{
    Started s;
    s.run.Send("null");
    // A VERSION message follows null so that one answer is certain to come.
    s.run.Send(R"({"MessageType":"VERSION"})");
    ASSERT_TRUE(s.run.WaitForPosts(1));
    // No second post may arrive in the 200 ms after the first, which shows null got no answer.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s.run.Posts().size(), 1u);
    s.Exit();
    // null still gets its own received entry in the log.
    EXPECT_NE(s.run.Log().find("[received] null\n"), std::string::npos);
}

class RejectedText : public testing::TestWithParam<std::string> {};

TEST_P(RejectedText, IsLoggedThenCrashes)
{
    Started s;
    s.run.Send(GetParam());
    // WaitExit has no value when the process does not end within 30 s. The exit code must then be
    // nonzero.
    auto code = s.run.WaitExit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    auto ops = s.run.Ops();
    auto boxes = OpsNamed(ops, "message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].at("title"), "Crash!");
    // rfind at position 0 tests that the box text starts with the fixed crash sentence.
    EXPECT_EQ(boxes[0].at("text").get<std::string>().rfind(
                  "Die Anwendung ist leider angestürzt. Bitte melde den Fehler: ", 0),
              0u);
    EXPECT_TRUE(Has(ops, "close"));
    // The rejected text is logged before the crash.
    EXPECT_NE(s.run.Log().find("[received] " + GetParam() + "\n"), std::string::npos);
}

// Each of these ends the launcher with a crash box: an extra field, a string where a number goes,
// an unknown name with a space, text that is not JSON, and a JSON array.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedText,
                         testing::Values(R"({"MessageType":"READY","Extra":1})",
                                         R"({"MessageType":"START","Value":"1"})", R"({"MessageType":"NO SUCH"})",
                                         "not json", R"([1,2])"),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param); });

TEST(AppScheme, EveryRequestGetsTheFixedScript)
{
    Started s;
    // The scheme op can come after the start position, so it is awaited on its own.
    ASSERT_TRUE(s.run.WaitFor([](const auto& ops) { return Has(ops, "scheme"); }));
    auto scheme = OpsNamed(s.run.Ops(), "scheme").at(0);
    EXPECT_EQ(scheme.at("contentType"), "text/javascript");
    const std::string script = nm::test::ExpectedAppScript;
    EXPECT_EQ(scheme.at("body"), script);
    // The script's byte length is checked as well, so any change to AppScript.hpp shows.
    EXPECT_EQ(script.size(), 261u);
    s.Exit();
}

TEST(Log, ManyMessagesAtOnceStandWholeInArrivalOrder)
{
    Started s;
    constexpr int count = 60;
    // Types 100 to 159 are all unknown, so each gets one MESSAGE answer. Sixty posts therefore
    // mean every message was handled.
    for (int i = 0; i < count; ++i)
        s.run.Send(R"({"MessageType":)" + std::to_string(100 + i) + "}");
    ASSERT_TRUE(s.run.WaitForPosts(count));
    s.Exit();

    // An entry's first line holds a timestamp with seven fractional digits and a UTC offset, then
    // [received] or [send], then the text.
    const std::regex head(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7}[+-]\d{2}:\d{2} \[(received|send)\] (.*)$)");
    std::istringstream lines(s.run.Log());
    std::string line;
    std::vector<std::string> received;
    int sendEntries = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, head)) continue; // a line inside a sent JSON entry
        if (m[1] == "received")
            received.push_back(m[2]);
        else {
            ++sendEntries;
            // Sent messages are logged indented over several lines, so the head line of each holds
            // only the opening brace.
            EXPECT_EQ(m[2], "{");
        }
    }
    // Sixty-one received entries are expected: the 60 messages plus the EXIT.
    ASSERT_EQ(received.size(), count + 1u);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(received[i], R"({"MessageType":)" + std::to_string(100 + i) + "}");
    EXPECT_EQ(sendEntries, count);
    // Each sent entry is the whole indented message, as the page received it.
    EXPECT_NE(s.run.Log().find("[send] {\n  \"MessageType\": \"MESSAGE\",\n  \"Value\": null,\n  \"NextValue\": null,\n"
                               "  \"Message\": \"Message nicht erkannt: 100\"\n}\n"),
              std::string::npos);
}

// log.txt on a full disk: the entries that find no space are dropped and standard error gets one
// line per run of failures, while the page is answered all along; once there is space again later
// entries reach the file, and EXIT ends the launcher with 0 (disk full again by then).
TEST(Log, OnAFullDiskEntriesAreDroppedAndTheLauncherRunsOn)
{
    // Room for the launcher and its module, and a few MiB more.
    nm::test::SmallTmpfs volume(std::filesystem::file_size(NM_LAUNCHER_EXE) +
                                std::filesystem::file_size(NM_HEADLESS_MODULE) + 8 * 1024 * 1024);
    // Skips with SmallTmpfs's failure text when the volume could not be set up.
    if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    LauncherRun::Options options;
    options.Folder = volume / "launcher";
    Started s(options);
    // The error lines name the log file by its resolved path, so the folder is resolved the same
    // way here before matching.
    const std::string logFile = (std::filesystem::canonical(s.run.Folder()) / "log.txt").string();
    // A READY whose entry carries the mark; true when its answers (the forum's is the last) came.
    const auto ready = [&](const std::string& mark) {
        // Earlier posts stay in the list, so only posts from index before onward answer this
        // READY.
        const std::size_t before = s.run.Posts().size();
        s.run.Send(R"({"MessageType":"READY","Message":")" + mark + R"("})");
        return s.run.WaitFor([&](const auto&) {
            const auto posts = s.run.Posts();
            for (std::size_t i = before; i < posts.size(); ++i)
                if (posts[i].at("MessageType") == "FORUMMESSAGE") return true;
            return false;
        });
    };
    // Keeps only the standard error lines that name the log file.
    const auto errorLines = [&] {
        std::istringstream lines(s.run.Process().StdErr());
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);)
            if (line.find(logFile) != std::string::npos) found.push_back(line);
        return found;
    };
    // Matches the tail of a READY's received entry, whose Message field carries the mark.
    const auto logHas = [&](const std::string& mark) {
        return s.run.Log().find("\"Message\":\"" + mark + "\"}\n") != std::string::npos;
    };
    constexpr int Readies = 12; // each logs more than half the buffer; together more than a page
    // This entry is written before any fill, so it must be in the final log.
    ASSERT_TRUE(ready("before"));

    for (int round = 1; round <= 2; ++round) {
        const std::string r = std::to_string(round);
        volume.Fill();
        for (int i = 0; i < Readies; ++i)
            ASSERT_TRUE(ready("lost-" + r + "-" + std::to_string(i))) << "READY unanswered on a full disk";
        // One error line is expected per run of failures, so after round r there are exactly r
        // lines. A refilled disk reports once more, but a long run of failures does not repeat the
        // line.
        ASSERT_EQ(errorLines().size(), static_cast<std::size_t>(round)) << s.run.Process().StdErr();
        EXPECT_EQ(errorLines().back(), "Cannot write the log file '" + logFile +
                                           "': No space left on device; its entries are dropped until it can be "
                                           "written again");
        // Once Free makes room, the kept entries must reach the file while the launcher still
        // runs.
        volume.Free();
        for (int i = 0; i < Readies; ++i)
            ASSERT_TRUE(ready("kept-" + r + "-" + std::to_string(i)));
        // Before the end of the run, the buffer having passed them on.
        EXPECT_TRUE(logHas("kept-" + r + "-0")) << s.run.Log();
    }
    // A third run of failures, which the close ends.
    volume.Fill();
    for (int i = 0; i < Readies; ++i)
        ASSERT_TRUE(ready("end-" + std::to_string(i)));
    // EXIT ends the third run of failures, which adds the third error line.
    s.Exit();
    volume.Free();

    // Exactly three lines: one for each run of failures.
    EXPECT_EQ(errorLines().size(), 3u) << s.run.Process().StdErr();
    EXPECT_FALSE(Has(s.run.Ops(), "message")) << "no crash box";
    EXPECT_TRUE(logHas("before"));
    int lost = 0;
    for (int round = 1; round <= 2; ++round)
        for (int i = 0; i < Readies; ++i)
            lost += !logHas("lost-" + std::to_string(round) + "-" + std::to_string(i));
    // Only some of the 24 lost entries need be missing from the log, not all of them.
    EXPECT_GT(lost, 0);
}

TEST(PageText, SeveralMegabytesAreHandled)
{
    Started s;
    // An 8 MiB Message field tests that a page text of that size is read whole.
    std::string big(8 * 1024 * 1024, 'x');
    s.run.Send(R"({"MessageType":"MESSAGE","Message":")" + big + R"("})");
    ASSERT_TRUE(s.run.WaitForPosts(1, 60s));
    // A MESSAGE from the page is answered as unknown, even at this size.
    EXPECT_EQ(s.run.MessageTexts().at(0), "Message nicht erkannt: MESSAGE");
    s.Exit();
}

} // namespace
