// "config.json" on disk: read without byte-order mark, replaced whole or not at all.
#include "Service/Configuration/ConfigurationFile.hpp"

#include "SmallTmpfs.hpp"
#include "TempDir.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nm::ConfigurationFile;
using nm::test::ReadFile;
using nm::test::TempDir;
using nm::test::WriteFile;

namespace {

// Sorted names of everything in the folder, used to show that no temporary file is left beside
// config.json.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Run in a child process: files may not grow beyond the limit there.
[[noreturn]] void ReplaceWithFileSizeLimit(const ConfigurationFile& file, rlim_t bytes, const std::string& text)
{
    // RLIMIT_FSIZE caps how large this process may make a file, and ignoring SIGXFSZ turns an
    // oversized write into an error return instead of ending the process.
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        file.Replace(text);
    } catch (const fs::filesystem_error&) {
        // Exit code 7 tells the parent that Replace reported the failure as filesystem_error;
        // std::_Exit ends the child without destructors or exit handlers.
        std::_Exit(7);
    }
    std::_Exit(0);
}

class ConfigurationFileTest : public testing::Test {
protected:
    TempDir dir;
    // Every test works on config.json inside its own temporary folder.
    ConfigurationFile file{dir / "config.json"};
};

TEST_F(ConfigurationFileTest, ExistsOnlyForAFile)
{
    EXPECT_FALSE(file.Exists());
    // A folder under the file's name does not count as an existing file.
    fs::create_directory(file.Path());
    EXPECT_FALSE(file.Exists());
    fs::remove(file.Path());
    WriteFile(file.Path(), "{}");
    EXPECT_TRUE(file.Exists());
}

TEST_F(ConfigurationFileTest, ReadGivesTheBytesUnchanged)
{
    // The explicit length of 18 keeps the embedded NUL and the byte after it. The text holds a
    // byte-order mark, CR LF and a byte that is never valid UTF-8, and Read must hand all of them
    // back.
    const std::string bytes("\xEF\xBB\xBF{\"a\": \"\xC3\xBC\"}\r\n\0\xFF", 18);
    WriteFile(file.Path(), bytes);
    EXPECT_EQ(file.Read(), bytes);
}

TEST_F(ConfigurationFileTest, ReadOfAFolderNamesThePath)
{
    fs::create_directory(file.Path());
    try {
        file.Read();
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        // The error's first path is the configuration file, so a message built from the error
        // names the file.
        EXPECT_EQ(e.path1(), file.Path());
    }
}

TEST_F(ConfigurationFileTest, ReplaceWritesExactlyTheTextAndLeavesNothingBeside)
{
    file.Replace("first");
    EXPECT_EQ(ReadFile(file.Path()), "first");
    file.Replace("{\n  \"x\": null\n}");
    EXPECT_EQ(ReadFile(file.Path()), "{\n  \"x\": null\n}");
    // Two replacements leave only config.json, so no temporary file stays behind either time.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigurationFileTest, AWriteThatFailsPartWayLeavesThePreviousFileWhole)
{
    // Seeds an earlier file that the failing replacement must not disturb.
    WriteFile(file.Path(), "previous");
    // The replacement is larger than the child may write, so it fails mid-write.
    EXPECT_EXIT(ReplaceWithFileSizeLimit(file, 4096, std::string(64 * 1024, 'x')), testing::ExitedWithCode(7), "");
    // The earlier text is intact, and no partly written temporary file remains.
    EXPECT_EQ(ReadFile(file.Path()), "previous");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigurationFileTest, AFolderInItsPlaceIsNotReplaced)
{
    fs::create_directory(file.Path());
    // Replace throws rather than removing the folder.
    EXPECT_THROW(file.Replace("{}"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(file.Path()));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigurationFileTest, AReadOnlyFileStaysAsItIs)
{
    // The root user is not held back by permission bits, so the check would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes every file";
    WriteFile(file.Path(), "previous");
    fs::permissions(file.Path(), fs::perms::owner_read);
    // Replace refuses a read-only file even though its folder is writable, and the content stays.
    EXPECT_THROW(file.Replace("{}"), fs::filesystem_error);
    EXPECT_EQ(ReadFile(file.Path()), "previous");
}

TEST_F(ConfigurationFileTest, SavesEndedByKillLeaveAtMostOneTemporaryFileWhichTheNextSaveTakesOver)
{
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child replaces the file in an endless loop, each time with 4096 bytes of a different
        // letter, until it is killed.
        if (child == 0) {
            for (int i = 0;; ++i)
                file.Replace(std::string(4096, static_cast<char>('a' + i % 26)));
        }
        // The wait grows by one millisecond per round, so the kills land at different points of a
        // replacement.
        usleep(static_cast<useconds_t>(2000 + 1000 * round));
        // SIGKILL gives the child no chance to clean up, so a temporary file may be left behind.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    // After twenty kills, at most config.json and one leftover temporary file remain.
    EXPECT_LE(Names(dir.Path()).size(), 2u) << testing::PrintToString(Names(dir.Path()));
    // The next replacement takes over any leftover, leaving only config.json.
    file.Replace("last");
    EXPECT_EQ(ReadFile(file.Path()), "last");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigurationFileTest, ALinkPlantedAsTheTemporaryFileIsReplacedNotFollowed)
{
    WriteFile(dir / "victim", "keep");
    // A symbolic link planted under the temporary name points at another file.
    fs::create_symlink(dir / "victim", dir / ".config.json.tmp");
    file.Replace("new");
    // The link's target is untouched and the link itself is gone, so Replace made a new file
    // rather than writing through the link.
    EXPECT_EQ(ReadFile(dir / "victim"), "keep");
    EXPECT_EQ(ReadFile(file.Path()), "new");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"config.json", "victim"}));
}

// On a full file system, out of space or out of inodes, the replacement fails with the reason and
// leaves the previous file byte for byte and no temporary file.
class ConfigurationFileOnAFullDisk : public testing::TestWithParam<bool> {};

TEST_P(ConfigurationFileOnAFullDisk, LeavesThePreviousFileAndNoTemporaryFile)
{
    const bool inodesToo = GetParam();
    nm::test::SmallTmpfs volume(256 * 1024, 64);
    // Making the small volume may fail; the test is then skipped with the reason instead of
    // failing.
    if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    ConfigurationFile file(volume / "config.json");
    const std::string previous = "{\n  \"ClassicUOLauncherPath\": \"./Nebelmoor\",\n  \"UltimaOnlinePath\": \"x\"\n}";
    file.Replace(previous);
    // The parameter decides whether the inodes are used up as well as the space, matching the case
    // names NoInodes and NoSpace.
    volume.Fill(0, inodesToo);
    try {
        file.Replace("{\n  \"ClassicUOLauncherPath\": \"./Anders\",\n  \"UltimaOnlinePath\": \"y\"\n}");
        FAIL() << "the replacement found space";
    } catch (const fs::filesystem_error& e) {
        // Both cases end in no_space_on_device, because running out of inodes also reports that
        // code.
        EXPECT_EQ(e.code(), std::errc::no_space_on_device) << e.what();
    }
    // Space is freed first, so the checks themselves do not meet a full volume.
    volume.Free();
    EXPECT_EQ(ReadFile(file.Path()), previous);
    EXPECT_EQ(Names(volume.Path()), std::vector<std::string>{"config.json"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationFileOnAFullDisk, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "NoInodes" : "NoSpace"); });

} // namespace
