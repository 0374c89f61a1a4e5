/*
 * Table-driven checks of ChooseLauncherArchive: each ChoiceCase pairs a downloads list and a
 * platform tag with the version text and address expected from the choice, or with nothing. Entry
 * and List fill in a default address and a fixed algorithm, so a case spells out only what it
 * varies. Together the cases pin a strict name pattern: the exact prefix, a four-part version, a
 * platform tag compared with ASCII-only case folding, and at most one trailing line feed. They
 * also pin numeric version order, a tie going to the entry listed first, and that a highest match
 * without an address gives nothing rather than a lower match.
 */
#include "Service/SelfUpdateArchiveChoice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nm {
namespace {

using File = LauncherDownloadsResponse::DownloadFile;

// An entry with a name and an address; nullopt stands for a JSON null in "Files".
std::optional<File> Entry(std::optional<std::string> name, std::optional<std::string> url = "http://h/a.zip")
{
    File file;
    file.Name = std::move(name);
    file.Url = std::move(url);
    return file;
}

// Only Algorithm and Files are set; the NoFiles case builds LauncherDownloadsResponse{} directly
// and so skips both assignments.
std::optional<LauncherDownloadsResponse> List(std::vector<std::optional<File>> files)
{
    LauncherDownloadsResponse list;
    list.Algorithm = "sha256";
    list.Files = std::move(files);
    return list;
}

struct ChoiceCase {
    std::string Title;
    // nullopt here is the LiteralNull case, where no list exists at all.
    std::optional<LauncherDownloadsResponse> List;
    std::string Platform;
    // Version text and address of the chosen entry; nothing when none is chosen.
    std::optional<std::pair<std::string, std::string>> Chosen;
};

class SelfUpdateArchiveChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SelfUpdateArchiveChoiceTest, ChoosesTheHighestVersionForThePlatform)
{
    std::optional<LauncherArchive> chosen = ChooseLauncherArchive(GetParam().List, GetParam().Platform);
    if (!GetParam().Chosen) {
        // gtest evaluates the streamed message only when the expectation fails, so chosen is
        // non-empty whenever it is dereferenced here, and the message names the entry that was
        // wrongly chosen.
        EXPECT_FALSE(chosen) << chosen->File.Name.value_or("");
        return;
    }
    // ASSERT ends the test on failure, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Version.ToString(), GetParam().Chosen->first);
    EXPECT_EQ(chosen->File.Url, GetParam().Chosen->second);
}

const std::string Arabic1 = "\xD9\xA1"; // ARABIC-INDIC DIGIT ONE, a Unicode decimal digit

std::vector<ChoiceCase> Cases()
{
    using P = std::pair<std::string, std::string>;
    return {
        {"ExactName", List({Entry("NMLauncher-0.7.3.0-linux-x64.zip")}), "linux", P{"0.7.3.0", "http://h/a.zip"}},
        {"AllCapitals", List({Entry("NMLAUNCHER-1.0.0.0-WIN-X64.ZIP")}), "win", P{"1.0.0.0", "http://h/a.zip"}},
        {"MixedCaseAgainstTag", List({Entry("nmlauncher-1.0.0.0-LiNuX-x64.Zip")}), "linux",
         P{"1.0.0.0", "http://h/a.zip"}},
        {"TrailingLineFeed", List({Entry("NMLauncher-1.0.0.0-linux-x64.zip\n")}), "linux",
         P{"1.0.0.0", "http://h/a.zip"}},
        {"TwoTrailingLineFeeds", List({Entry("NMLauncher-1.0.0.0-linux-x64.zip\n\n")}), "linux", std::nullopt},
        {"CarriageReturnLineFeedAfterZip", List({Entry("NMLauncher-1.0.0.0-linux-x64.zip\r\n")}), "linux",
         std::nullopt},
        {"BlankAfterZip", List({Entry("NMLauncher-1.0.0.0-linux-x64.zip ")}), "linux", std::nullopt},
        {"TextBeforeName", List({Entry("xNMLauncher-1.0.0.0-linux-x64.zip")}), "linux", std::nullopt},
        {"ThreePartVersion", List({Entry("NMLauncher-1.0.0-linux-x64.zip")}), "linux", std::nullopt},
        {"OnlyOtherSystems", List({Entry("NMLauncher-2.0.0.0-win-x64.zip"), Entry("NMLauncher-2.0.0.0-osx-x64.zip")}),
         "linux", std::nullopt},
        {"OtherSystemHigher",
         List({Entry("NMLauncher-9.0.0.0-win-x64.zip", "http://h/win.zip"),
               Entry("NMLauncher-1.0.0.0-linux-x64.zip", "http://h/linux.zip")}),
         "linux", P{"1.0.0.0", "http://h/linux.zip"}},
        // Unicode case folding would take the long s for "s"; only ASCII cases count.
        {"LongSInPlatform", List({Entry("NMLauncher-1.0.0.0-o\xC5\xBFx-x64.zip")}), "osx", std::nullopt},
        {"NumericNotTextualOrder",
         List({Entry("NMLauncher-1.10.0.0-linux-x64.zip", "http://h/10.zip"),
               Entry("NMLauncher-1.9.0.0-linux-x64.zip", "http://h/9.zip")}),
         "linux", P{"1.10.0.0", "http://h/10.zip"}},
        {"NumericNotListOrder",
         List({Entry("NMLauncher-1.9.0.0-linux-x64.zip", "http://h/9.zip"),
               Entry("NMLauncher-1.10.0.0-linux-x64.zip", "http://h/10.zip")}),
         "linux", P{"1.10.0.0", "http://h/10.zip"}},
        {"LeadingZerosDropped", List({Entry("NMLauncher-01.02.003.0004-linux-x64.zip")}), "linux",
         P{"1.2.3.4", "http://h/a.zip"}},
        {"EqualVersionsFirstListedWins",
         List({Entry("NMLauncher-1.2.3.4-linux-x64.zip", "http://h/first.zip"),
               Entry("NMLauncher-1.02.3.4-linux-x64.zip", "http://h/second.zip")}),
         "linux", P{"1.2.3.4", "http://h/first.zip"}},
        {"HighestWithoutAddress",
         List({Entry("NMLauncher-2.0.0.0-linux-x64.zip", std::nullopt),
               Entry("NMLauncher-1.0.0.0-linux-x64.zip", "http://h/1.zip")}),
         "linux", std::nullopt},
        {"HighestWithEmptyAddress",
         List({Entry("NMLauncher-1.0.0.0-linux-x64.zip", "http://h/1.zip"),
               Entry("NMLauncher-2.0.0.0-linux-x64.zip", "")}),
         "linux", std::nullopt},
        {"NullEntriesSkipped",
         List({std::nullopt, Entry("NMLauncher-1.0.0.0-linux-x64.zip", "http://h/1.zip"), std::nullopt}), "linux",
         P{"1.0.0.0", "http://h/1.zip"}},
        {"AbsentName", List({Entry(std::nullopt)}), "linux", std::nullopt},
        // A version part of other decimal digits matches the name but is no version: skipped.
        {"NonAsciiDigitSkipped",
         List({Entry("NMLauncher-" + Arabic1 + ".0.0.0-linux-x64.zip", "http://h/arabic.zip"),
               Entry("NMLauncher-0.5.0.0-linux-x64.zip", "http://h/05.zip")}),
         "linux", P{"0.5.0.0", "http://h/05.zip"}},
        {"OnlyNonAsciiDigit", List({Entry("NMLauncher-1.0.0." + Arabic1 + "-linux-x64.zip")}), "linux", std::nullopt},
        {"PartAboveInt32Skipped",
         List({Entry("NMLauncher-2147483648.0.0.0-linux-x64.zip", "http://h/big.zip"),
               Entry("NMLauncher-1.0.0.0-linux-x64.zip", "http://h/1.zip")}),
         "linux", P{"1.0.0.0", "http://h/1.zip"}},
        {"PartAtInt32Max", List({Entry("NMLauncher-1.0.0.2147483647-linux-x64.zip")}), "linux",
         P{"1.0.0.2147483647", "http://h/a.zip"}},
        {"EmptyList", List({}), "linux", std::nullopt},
        {"NoFiles", LauncherDownloadsResponse{}, "linux", std::nullopt},
        {"LiteralNull", std::nullopt, "linux", std::nullopt},
    };
}

// Each Title becomes the test name, so a new case needs a unique title of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lists, SelfUpdateArchiveChoiceTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Title; });

} // namespace
} // namespace nm
