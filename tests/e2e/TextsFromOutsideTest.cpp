// Texts built from bytes that are not UTF-8 reach the page with U+FFFD in place of each bad byte.
#include "LauncherRun.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nm::test::LauncherRun;

namespace {

// The UTF-8 encoding of U+FFFD, which the launcher puts in place of each bad byte.
const std::string Replacement = "\xEF\xBF\xBD";

TEST(TextsFromOutside, AnInstallFolderWhoseNameIsNotUtf8IsShownWithReplacements)
{
    LauncherRun::Options options;
    // Each of these two bytes is one bad byte, so the expected folder name has two replacements
    // after "Spiel".
    options.SubFolder = "Spiel\xFF\xC3";
    LauncherRun run(options);
    nm::test::WriteFile(run / "config.json", R"({"UltimaOnlinePath": "uo"})");
    run.Start();
    run.Send(R"({"MessageType":"READY"})");
    ASSERT_TRUE(run.WaitForPosts(1)) << run.Process().StdErr();
    // The expected path is resolved like the launcher's, with the bad folder name rebuilt from
    // replacements.
    const std::string folder =
        fs::canonical(run.Folder()).parent_path().string() + "/Spiel" + Replacement + Replacement;
    EXPECT_EQ(run.MessageTexts().at(0), "Konfigurationsdatei erfolgreich geladen: " + folder + "/config.json");
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

TEST(TextsFromOutside, AVersionArgumentThatIsNotUtf8IsShownWithAReplacement)
{
    LauncherRun run;
    // A single bad byte at the end of the version must become a single replacement.
    run.Start({"--updated-from", "0.7.\xE9"});
    run.Send(R"({"MessageType":"READY"})");
    ASSERT_TRUE(run.WaitForPosts(1)) << run.Process().StdErr();
    EXPECT_EQ(run.MessageTexts().at(0),
              "Update des Launchers von Version 0.7." + Replacement + " auf Version " NM_VERSION_TEXT " erfolgreich!");
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0) << run.Process().StdErr();
}

} // namespace
