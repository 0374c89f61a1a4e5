/*
 * Exercises LogService against real files in a temporary folder. Each test builds the service on a
 * path, writes entries through Write, and reads the file back to check format, order and what
 * survives Dispose. An entry is expected to be a timestamp matching Stamp, the kind in brackets, a
 * space, the text and a newline, so content is mostly checked by regular expression. Flush and
 * Dispose are the points where buffered entries must have reached the file, so the file is
 * normally read only after one of them. The last test uses a small tmpfs volume to see what
 * happens while the disk is full and after space returns.
 */
#include "Service/LogService.hpp"

#include "SmallTmpfs.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace nm {
namespace {

using ::testing::HasSubstr;

// Local time with seven fractional second digits and a signed hour:minute offset such as +02:00;
// it is concatenated into larger patterns, so it must stay free of anchors.
const std::string Stamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7}[+-]\d{2}:\d{2})";

class LogServiceTest : public ::testing::Test {
protected:
    // Reads the whole file as it is on disk, so entries still held in the service's buffer do not
    // show up yet.
    std::string Content() const { return test::ReadFile(file); }

    test::TempDir dir;
    // Members initialize in declaration order, so dir exists before this path is derived from it.
    std::filesystem::path file = dir / "log.txt";
};

TEST_F(LogServiceTest, StartsEmptyAndWritesOneEntryPerWrite)
{
    // A line left over from an earlier run; the empty read right after construction shows the
    // constructor truncates rather than appends.
    test::WriteFile(file, "previous run\n");
    LogService log(file);
    EXPECT_EQ(Content(), "");

    // Text is written as given: the next entry's inner newlines are kept, so one entry can span
    // several lines, and a nullopt text leaves nothing after the "] " separator.
    log.Write("received", R"({"MessageType":"READY"})");
    log.Write("send", "{\n  \"Message\": \"x\"\n}");
    log.Write("send", std::nullopt);
    log.Dispose();

    // The whole file must match exactly these three entries in this order; streaming Content()
    // prints the actual text when the match fails.
    EXPECT_TRUE(
        std::regex_match(Content(), std::regex(Stamp + R"( \[received\] \{"MessageType":"READY"\}\n)" + Stamp +
                                               R"( \[send\] \{\n  "Message": "x"\n\}\n)" + Stamp + R"( \[send\] \n)")))
        << Content();
}

TEST_F(LogServiceTest, EntriesLongerThanTheBufferKeepTheirOrder)
{
    // 3000 characters, longer than the buffer according to the test name, while the entries on
    // either side are short.
    const std::string longText(3000, 'l');
    LogService log(file);
    log.Write("send", "first");
    log.Write("send", longText);
    log.Write("send", "last");
    log.Dispose();

    const std::string content = Content();
    const auto first = content.find("] first\n");
    const auto longEntry = content.find("] " + longText + "\n");
    const auto last = content.find("] last\n");
    // Only the long entry is asserted; a missing "first" gives npos, the largest size_t, which
    // already fails the comparison that follows.
    ASSERT_NE(longEntry, std::string::npos) << content;
    EXPECT_LT(first, longEntry);
    EXPECT_LT(longEntry, last);
    // Needed separately because a missing "last" gives npos, which would still pass the EXPECT_LT
    // above.
    EXPECT_NE(last, std::string::npos);
}

TEST_F(LogServiceTest, ASecondLogOnTheSameFileFailsAndLeavesTheFirstOnesEntries)
{
    LogService first(file);
    // More than the buffer holds, so part of it is already in the file.
    for (int i = 0; i < 40; ++i)
        first.Write("received", "entry " + std::to_string(i) + std::string(60, '.'));
    // Snapshot of what already reached the file; a failed second open must leave it byte for byte.
    const std::string before = Content();
    ASSERT_THAT(before, HasSubstr("entry 0"));

    try {
        // A path already held by another LogService must make the constructor throw
        // std::system_error naming the path, without truncating the file as a successful open
        // would.
        LogService second(file);
        ADD_FAILURE() << "the second log opened the held file";
    } catch (const std::system_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
    EXPECT_EQ(Content(), before);

    first.Dispose();
    // Dispose writes out what was still buffered, up to the last entry.
    EXPECT_THAT(Content(), HasSubstr("entry 39"));
}

TEST_F(LogServiceTest, ALinkInPlaceOfTheFileIsNotFollowedAndItsTargetStaysWhole)
{
    test::WriteFile(dir / "config.json", "{\"UltimaOnlinePath\": \"uo\"}");
    // The log path becomes a symlink to another file, so opening it must fail instead of
    // truncating the target.
    std::filesystem::create_symlink(dir / "config.json", file);
    try {
        LogService log(file);
        ADD_FAILURE() << "the log opened through the link";
    } catch (const std::system_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
    EXPECT_EQ(test::ReadFile(dir / "config.json"), "{\"UltimaOnlinePath\": \"uo\"}");
}

TEST_F(LogServiceTest, OnceClosedWritesAreDroppedAndClosingAgainDoesNothing)
{
    LogService log(file);
    log.Write("send", "before");
    log.Dispose();
    const std::string closed = Content();

    // After Dispose, Write, Flush and a second Dispose must neither throw nor change the file.
    EXPECT_NO_THROW(log.Write("send", "after"));
    EXPECT_NO_THROW(log.Flush());
    EXPECT_NO_THROW(log.Dispose());
    EXPECT_EQ(Content(), closed);
    EXPECT_THAT(closed, HasSubstr("] before\n"));
}

TEST_F(LogServiceTest, ConcurrentWritersAndClosersLeaveWholeEntriesWrittenOnce)
{
    constexpr int Writers = 8;
    constexpr int PerWriter = 200;
    {
        LogService log(file);
        // jthread joins on destruction, so clearing the vector waits for every writer before any
        // closer starts.
        std::vector<std::jthread> threads;
        for (int w = 0; w < Writers; ++w) {
            threads.emplace_back([&log, w] {
                for (int i = 0; i < PerWriter; ++i)
                    log.Write("send", "w" + std::to_string(w) + " " + std::string(static_cast<std::size_t>(i), '.'));
            });
        }
        threads.clear();
        // Four threads call Dispose at once; at block end closers is destroyed before log, so all
        // closers are joined while the service still exists.
        std::vector<std::jthread> closers;
        for (int c = 0; c < 4; ++c)
            closers.emplace_back([&log] { log.Dispose(); });
    }

    // Each line must be one whole entry: stamp, [send], a single writer digit, a blank and dots
    // only, so split or merged entries fail.
    const std::regex entry(Stamp + R"( \[send\] w\d \.*)");
    std::istringstream lines(Content());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, entry)) << line;
        ++count;
    }
    // 8 writers times 200 entries gives 1600 lines: none lost and none written twice by the
    // concurrent Dispose calls.
    EXPECT_EQ(count, Writers * PerWriter);
}

// Entries whose writes find the disk full are dropped; nothing throws, the file keeps whole entries
// only, standard error has one line per run of failures, and once there is space again later
// entries reach the file.
TEST(LogServiceOnAFullDisk, DropsWhatCannotBeWrittenAndWritesAgainOnceThereIsSpace)
{
    // A 256 KiB tmpfs volume; where it cannot be set up, Failure() holds the reason and the test
    // is skipped.
    test::SmallTmpfs volume(256 * 1024);
    if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    const std::filesystem::path file = volume / "log.txt";
    LogService log(file);
    log.Write("send", "before");
    // Flushed while there is still space, so "before" must survive the full-disk runs.
    log.Flush();

    ::testing::internal::CaptureStderr();
    // Each run writes far more than the page the file already has, in many chunks of the buffer's size.
    for (const std::string& run : std::vector<std::string>{"first", "second"}) {
        // Fill leaves no space, so the 60 entries of about 115 characters each and the Flush below
        // must all fail without throwing.
        volume.Fill();
        for (int i = 0; i < 60; ++i)
            EXPECT_NO_THROW(log.Write("send", run + " lost " + std::to_string(i) + std::string(100, '.')));
        EXPECT_NO_THROW(log.Flush());
        // With space back, "after <run>" must reach the file.
        volume.Free();
        log.Write("send", "after " + run);
        log.Flush();
    }
    log.Write("send", "last");
    EXPECT_NO_THROW(log.Dispose());
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string expectedLine = "Cannot write the log file '" + file.string() +
                                     "': No space left on device; its entries are dropped until it can be "
                                     "written again\n";
    // Exactly one line per run of failures, not one per dropped entry: two runs give the same line
    // twice.
    EXPECT_EQ(errors, expectedLine + expectedLine);
    const std::string content = test::ReadFile(file);
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_TRUE(std::regex_match(line, std::regex(Stamp + R"( \[send\] [a-z0-9 .]+)"))) << line;
    EXPECT_THAT(content, HasSubstr("] before\n"));
    EXPECT_THAT(content, HasSubstr("] after first\n"));
    EXPECT_THAT(content, HasSubstr("] after second\n"));
    EXPECT_THAT(content, HasSubstr("] last\n"));
    // The last entry dropped in the second run must not reappear once space is back.
    EXPECT_THAT(content, ::testing::Not(HasSubstr("] second lost 59")));
}

} // namespace
} // namespace nm
