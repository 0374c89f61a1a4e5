/*
 * Tests ExtractZip on archives built byte for byte with BuildZip, on archives packed by common
 * tools through ZipFolder, and on failing writes, a full disk and a fired stop. The fixture holds
 * a temporary root with the target folder and an outside.txt whose content must stay 'original'.
 * Archives are written to a second temporary folder, so they never show up in Tree. Hostile cases
 * run through one parameterized test that expects a FormatError with a given text and an untouched
 * root. The other tests check the files, modes and errors that extraction leaves behind.
 */
#include "Platform/Zip/ZipExtract.hpp"

#include "Platform/Errors.hpp"
#include "TempDir.hpp"
#include "ZipBuilder.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <sys/resource.h>

namespace nm {
namespace {

using test::BuildZip;
using test::ReadFile;
using test::WriteFile;
using test::ZipEntrySpec;
namespace fs = std::filesystem;

// A target folder inside a temporary root that also holds a file outside the target.
class ZipExtractTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(target_);
        WriteFile(outside_, "original");
    }

    // Every path below the root, not following links.
    std::vector<std::string> Tree() const
    {
        std::vector<std::string> paths;
        // The default iterator does not descend into linked folders; sorting gives ElementsAre a
        // fixed order, in which 'target' comes before 'target/big.bin'.
        for (const auto& entry : fs::recursive_directory_iterator(root_.Path())) {
            paths.push_back(fs::relative(entry.path(), root_.Path()).string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    void ExpectNothingOutside() const
    {
        for (const auto& path : Tree()) {
            // rfind at position 0 tests for a prefix, so the target folder and everything below it
            // count as inside.
            EXPECT_TRUE(path == "outside.txt" || path.rfind("target", 0) == 0) << "written outside: " << path;
        }
        EXPECT_EQ(ReadFile(outside_), "original");
    }

    // Extracts the archive's bytes from a file of their own, outside the root.
    void Extract(const std::string& archive, const fs::path& folder) const
    {
        const fs::path file = archives_ / "archive.zip";
        WriteFile(file, archive);
        ExtractZip(file, folder);
    }

    test::TempDir root_;
    test::TempDir archives_;
    // target_ and outside_ are built from root_, so root_ must be declared before them.
    fs::path target_ = root_ / "target";
    fs::path outside_ = root_ / "outside.txt";
};

// Archive receives the root, so a case can put a real absolute path into an entry name.
struct HostileCase {
    const char* Label;
    std::function<std::string(const fs::path& root)> Archive;
    const char* Message; // part of the error's text
    bool CheckedFirst;   // refused before anything is written; otherwise the bad file is removed again
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.Label;
}

// Refused and BadData differ only in CheckedFirst; the test below expects the same untouched tree
// for both kinds.
HostileCase Refused(const char* label, std::function<std::string(const fs::path&)> archive, const char* message)
{
    return {label, std::move(archive), message, true};
}

HostileCase BadData(const char* label, std::function<std::string(const fs::path&)> archive, const char* message)
{
    return {label, std::move(archive), message, false};
}

class HostileArchiveTest : public ZipExtractTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndWritesNothingOutside)
{
    const auto& c = GetParam();
    try {
        Extract(c.Archive(root_.Path()), target_);
        // Reached only if ExtractZip returns; exceptions other than FormatError escape and fail
        // the test as well.
        FAIL() << "extracted";
    } catch (const FormatError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(c.Message));
    }
    // The tree must hold no target/good.txt, so in the AfterGoodEntry cases no entry was written
    // at all; in the BadData cases the file with bad data must be gone again.
    EXPECT_THAT(Tree(), testing::ElementsAre("outside.txt", "target"));
    ExpectNothingOutside();
}

// Puts a harmless entry first, so the test can see that the hostile entry stops the extraction
// before good.txt is written.
std::function<std::string(const fs::path&)> AfterGoodEntry(ZipEntrySpec hostile)
{
    return [hostile](const fs::path&) { return BuildZip({{"good.txt", "fine"}, hostile}); };
}

std::function<std::string(const fs::path&)> Archive(std::vector<ZipEntrySpec> entries)
{
    return [entries](const fs::path&) { return BuildZip(entries); };
}

// Replaces the byte at the first place of `marker` in the archive.
std::function<std::string(const fs::path&)> Damaged(std::vector<ZipEntrySpec> entries, std::string marker, char byte)
{
    return [=](const fs::path&) {
        auto zip = BuildZip(entries);
        // Entries are stored, not compressed, so their data appears verbatim: 'hello' hits the
        // data of a.txt, whose CRC then no longer matches, and the directory marker hits the first
        // central-directory record.
        zip[zip.find(marker)] = byte;
        return zip;
    };
}

INSTANTIATE_TEST_SUITE_P(
    CheckedFirst, HostileArchiveTest,
    testing::Values(
        Refused("Traversal", AfterGoodEntry({"../outside.txt", "evil"}), "Refused ZIP entry '../outside.txt'"),
        Refused(
            "Absolute",
            [](const fs::path& root) {
                // An absolute name under the real root, which would land beside target if it were
                // followed.
                return BuildZip({{"good.txt", "fine"}, {(root / "abs.txt").string(), "evil"}});
            },
            "abs.txt' (target"),
        Refused("DriveLetter", AfterGoodEntry({"C:\\x", "evil"}), "'C:\\x'"),
        Refused("BackslashTraversal", AfterGoodEntry({"..\\outside.txt", "evil"}), "'..\\outside.txt'"),
        Refused("NestedBackslashTraversal", AfterGoodEntry({"a\\..\\..\\x", "evil"}), "'a\\..\\..\\x'"),
        // libzip hands the name on with the NUL byte turned into a blank.
        Refused("NulByte", AfterGoodEntry({std::string("x\0/../../outside.txt", 20), "evil"}), "leads outside"),
        Refused("SymbolicLink", AfterGoodEntry({"link", "../outside.txt", 0120777}), "symbolic link"),
        Refused("EmptyName", AfterGoodEntry({"", "evil"}), "names no file"),
        Refused("DuplicateNames", Archive({{"same.txt", "1"}, {"same.txt", "2"}}), "Unreadable ZIP archive"),
        Refused("NameOfATemporary", AfterGoodEntry({"sub/.a.txt.nm-extract", "x"}), "form of the extraction's"),
        Refused(
            "Truncated",
            [](const fs::path&) {
                // Cutting off 10 bytes cuts into the 22-byte end record that BuildZip appends
                // last.
                const auto zip = BuildZip({{"a.txt", "1"}});
                return zip.substr(0, zip.size() - 10);
            },
            "Unreadable ZIP archive"),
        Refused("BrokenCentralDirectory", Damaged({{"a.txt", "1"}, {"b.txt", "2"}}, "PK\x01\x02", 'X'),
                "Unreadable ZIP archive"),
        Refused(
            "NoArchive", [](const fs::path&) { return std::string("not a zip"); }, "Unreadable ZIP archive")),
    [](const auto& info) { return std::string(info.param.Label); });

// 0xFFFFFF00 (4294967040) stays below the ZIP64 threshold in BuildZip, so this false size sits in
// the 32-bit fields; these cases can only be found while the data is inflated.
INSTANTIATE_TEST_SUITE_P(
    FoundWhileReading, HostileArchiveTest,
    testing::Values(BadData("ClaimsHugeSize", Archive({{"big.bin", "small", 0100644, 0xFFFFFF00u}}),
                            "it claims 4294967040 bytes but holds 5"),
                    BadData("ClaimsLessThanItHolds", Archive({{"more.bin", "0123456789", 0100644, 4u}}),
                            "claims 4 bytes but holds more"),
                    BadData("DamagedData", Damaged({{"a.txt", "hello"}}, "hello", 'j'), "CRC error")),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(ZipExtractTest, CreatesFoldersAndNestedFiles)
{
    const fs::path fresh = target_ / "new" / "folder";
    // The parent folders of the target do not exist yet; the folder entries carry mode 040755, and
    // the backslash name becomes nested folders.
    Extract(BuildZip({{"top/", "", 040755},
                      {"top/mid/deep/file.txt", "deep"},
                      {"top/empty/", "", 040755},
                      {"root.txt", "root"},
                      {"win\\style\\file.txt", "win"}}),
            fresh);

    EXPECT_EQ(ReadFile(fresh / "top/mid/deep/file.txt"), "deep");
    EXPECT_EQ(ReadFile(fresh / "root.txt"), "root");
    EXPECT_EQ(ReadFile(fresh / "win/style/file.txt"), "win");
    EXPECT_TRUE(fs::is_directory(fresh / "top/empty"));
    ExpectNothingOutside();
}

TEST_F(ZipExtractTest, ReplacesFilesAndLeavesOthersAlone)
{
    // The old content is longer than the new, so a file overwritten in place without truncation
    // would still show its tail.
    WriteFile(target_ / "a.txt", "a much longer old content");
    WriteFile(target_ / "keep.txt", "keep");

    Extract(BuildZip({{"a.txt", "new"}}), target_);

    EXPECT_EQ(ReadFile(target_ / "a.txt"), "new");
    EXPECT_EQ(ReadFile(target_ / "keep.txt"), "keep");
}

TEST_F(ZipExtractTest, ReplacesALinkInsteadOfFollowingIt)
{
    // A link in the target that points at outside.txt; writing through it would change the file
    // that ExpectNothingOutside checks.
    fs::create_symlink("../outside.txt", target_ / "link.txt");

    Extract(BuildZip({{"link.txt", "inside"}}), target_);

    EXPECT_FALSE(fs::is_symlink(target_ / "link.txt"));
    EXPECT_EQ(ReadFile(target_ / "link.txt"), "inside");
    ExpectNothingOutside();
}

TEST_F(ZipExtractTest, AppliesRecordedExecuteBitsAndKeepsTheModeOfReplacedFiles)
{
    WriteFile(target_ / "was-plain", "old");
    fs::permissions(target_ / "was-plain", fs::perms(0644));
    WriteFile(target_ / "private", "old");
    fs::permissions(target_ / "private", fs::perms(0600));

    // Recorded 0755 adds owner execute even to a file that was 0644; 0644 and an MS-DOS entry with
    // mode 0 leave it off; and a replaced file keeps its own 0600 instead of the recorded 0644.
    Extract(BuildZip({{"program", "#!/bin/sh\n", 0100755},
                      {"was-plain", "#!/bin/sh\n", 0100755},
                      {"data", "x", 0100644},
                      {"from-dos", "x", 0},
                      {"private", "new", 0100644}}),
            target_);

    auto executable = [this](const char* name) {
        return (fs::status(target_ / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(executable("program"));
    EXPECT_TRUE(executable("was-plain"));
    EXPECT_FALSE(executable("data"));
    EXPECT_FALSE(executable("from-dos"));
    EXPECT_EQ(fs::status(target_ / "private").permissions(), fs::perms(0600));
}

TEST_F(ZipExtractTest, WriteFailureNamesEntryAndTarget)
{
    // A folder already stands where the entry's file must go, so writing the file fails with a
    // filesystem_error.
    fs::create_directories(target_ / "taken");

    try {
        Extract(BuildZip({{"taken", "file where a folder is"}}), target_);
        FAIL() << "extracted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("'taken'"));
        EXPECT_EQ(e.path1(), target_ / "taken");
    }
}

// Writes beyond 64 KiB fail with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
    rlimit saved{};
    // Initialized before the constructor body runs, so SIGXFSZ is already ignored when the limit
    // is lowered; the previous handler is kept for the destructor.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
        limited.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
};

TEST_F(ZipExtractTest, AFileWhoseWritingFailsLeavesTheFileItWouldReplaceAndNoTemporary)
{
    WriteFile(target_ / "big.bin", "the old content");
    const fs::path file = archives_ / "archive.zip";
    WriteFile(file, BuildZip({{"first.txt", "fine"}, {"big.bin", std::string(1024 * 1024, 'x')}}));

    try {
        // The limit lives inside the try block, so it is lifted again before the catch handler and
        // the checks that follow run.
        const FileSizeLimit limit;
        ExtractZip(file, target_);
        FAIL() << "extracted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), target_ / "big.bin");
    }
    // first.txt stays written, big.bin keeps its old content, and no temporary file is left beside
    // it.
    EXPECT_THAT(Tree(), testing::ElementsAre("outside.txt", "target", "target/big.bin", "target/first.txt"));
    EXPECT_EQ(ReadFile(target_ / "big.bin"), "the old content");
}

// Entries named to come last are written after all others, so they stand only when every other
// entry was written.
TEST_F(ZipExtractTest, EntriesWrittenLastStandOnlyWhenEveryOtherEntryWasWritten)
{
    const fs::path file = archives_ / "archive.zip";
    // Paths after normalization: the archive spells the second one with backslashes, and it still
    // matches.
    const std::vector<fs::path> last{"Program", "app/Contents/MacOS/Program"};
    WriteFile(file, BuildZip({{"Program", "#!/bin/sh\n", 0100755},
                              {"app\\Contents\\MacOS\\Program", "mac"},
                              {"big.bin", std::string(1024 * 1024, 'x')},
                              {"small.txt", "small"}}));

    try {
        const FileSizeLimit limit;
        // {} is an empty stop token; under the 64 KiB limit big.bin fails, so no entry in last may
        // exist.
        ExtractZip(file, target_, {}, last);
        FAIL() << "extracted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), target_ / "big.bin");
    }
    EXPECT_FALSE(fs::exists(target_ / "Program"));
    EXPECT_FALSE(fs::exists(target_ / "app/Contents/MacOS/Program"));

    // Without the limit the same archive now extracts completely, including the entries in last.
    ExtractZip(file, target_, {}, last);
    EXPECT_EQ(ReadFile(target_ / "Program"), "#!/bin/sh\n");
    EXPECT_EQ(ReadFile(target_ / "app/Contents/MacOS/Program"), "mac");
    EXPECT_EQ(ReadFile(target_ / "small.txt"), "small");
}

TEST_F(ZipExtractTest, FilesThatWouldNotFitRefuseTheArchiveAsAFullDisk)
{
    WriteFile(target_ / "small.txt", "old");
    try {
        // 1 << 60 bytes goes into a ZIP64 field; the free-space check fails before small.txt is
        // replaced, so it keeps 'old'.
        Extract(BuildZip({{"small.txt", "1"}, {"huge.bin", "small", 0100644, 1ULL << 60}}), target_);
        FAIL() << "extracted";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
        EXPECT_THAT(e.what(), testing::HasSubstr("bytes are free"));
        EXPECT_EQ(e.path1(), target_);
    }
    EXPECT_THAT(Tree(), testing::ElementsAre("outside.txt", "target", "target/small.txt"));
    EXPECT_EQ(ReadFile(target_ / "small.txt"), "old");
}

TEST_F(ZipExtractTest, AFiredStopEndsTheExtractionBeforeTheNextEntry)
{
    std::stop_source stop;
    // The stop is requested before the call, so ExtractZip throws before writing anything.
    stop.request_stop();
    const fs::path file = archives_ / "archive.zip";
    WriteFile(file, BuildZip({{"a.txt", "a"}}));

    EXPECT_THROW(ExtractZip(file, target_, stop.get_token()), OperationCanceled);
    EXPECT_THAT(Tree(), testing::ElementsAre("outside.txt", "target"));
}

// The archive is read in blocks of 1 MiB: entries that start, end and span anywhere across them.
TEST_F(ZipExtractTest, EntriesAcrossReadBlocksExtractByteForByte)
{
    test::TempDir content;
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random(17);
    std::map<std::string, std::string> files;
    // Sizes of 1 byte, 700 KiB, one byte on either side of 1 MiB, and 3 MiB plus 17 put the starts
    // and ends of entries at varied places in the blocks.
    for (const std::size_t size : {1u, 700u * 1024, 1024u * 1024 - 1, 1024u * 1024 + 1, 3u * 1024 * 1024 + 17}) {
        std::string noise(size, '\0');
        for (auto& byte : noise)
            byte = static_cast<char>(random());
        files["noise-" + std::to_string(size) + ".bin"] = noise;
    }
    files["text.txt"] = std::string(2 * 1024 * 1024, 't');
    for (const auto& [name, data] : files)
        WriteFile(content / name, data);

    Extract(test::ZipFolder(content.Path(), test::ZipTool::InfoZip), target_);

    // EXPECT_TRUE on == keeps a failure from printing megabytes of data; only the name is shown.
    for (const auto& [name, data] : files)
        EXPECT_TRUE(ReadFile(target_ / name) == data) << name;
}

// Archives as common tools write them.
struct Archiver {
    const char* Label;
    test::ZipTool Tool;
    // False for a tool that records no Unix modes, which skips the execute check.
    bool KeepsModes;
};

void PrintTo(const Archiver& archiver, std::ostream* os)
{
    *os << archiver.Label;
}

class ArchiverTest : public ZipExtractTest, public testing::WithParamInterface<Archiver> {};

TEST_P(ArchiverTest, ItsArchiveExtractsAsTheFolderWas)
{
    test::TempDir content;
    std::string text;
    // 20000 lines make the text 208890 bytes long.
    for (int line = 0; line < 20000; ++line)
        text += "line " + std::to_string(line) + "\n";
    // The explicit length 10 keeps the leading NUL byte and everything after it.
    const std::string binary("\0\x01\xff binary", 10);
    WriteFile(content / "text.txt", text);
    WriteFile(content / "sub" / "deeper" / "data.bin", binary);
    WriteFile(content / "run.sh", "#!/bin/sh\n");
    fs::permissions(content / "run.sh", fs::perms(0755));

    Extract(test::ZipFolder(content.Path(), GetParam().Tool), target_);

    EXPECT_EQ(ReadFile(target_ / "text.txt"), text);
    EXPECT_EQ(ReadFile(target_ / "sub" / "deeper" / "data.bin"), binary);
    EXPECT_EQ(ReadFile(target_ / "run.sh"), "#!/bin/sh\n");
    if (GetParam().KeepsModes) {
        EXPECT_NE(fs::status(target_ / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    ExpectNothingOutside();
}

INSTANTIATE_TEST_SUITE_P(Tools, ArchiverTest,
                         testing::Values(Archiver{"InfoZip", test::ZipTool::InfoZip, true},
                                         Archiver{"Bsdtar", test::ZipTool::Bsdtar, true},
                                         Archiver{"PythonUnseekableZip64", test::ZipTool::PythonUnseekable, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace nm
