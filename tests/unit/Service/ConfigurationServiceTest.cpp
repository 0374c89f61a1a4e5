// The configuration service without a launcher: its JSON text, its file and its folder paths.
#include "Service/Configuration/ConfigurationService.hpp"

#include "CaseIgnoringVolume.hpp"
#include "HeadlessWindow.hpp"
#include "ParamName.hpp"
#include "Platform/Errors.hpp"
#include "SmallTmpfs.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using nm::ConfigurationService;
using nm::LauncherConfig;
using nm::test::ReadFile;
using nm::test::TempDir;
using nm::test::WriteFile;

namespace {

// The text GetJson gives for a default LauncherConfig: two-space indentation, the launcher path
// first and no final line break.
const std::string DefaultJson = "{\n"
                                "  \"ClassicUOLauncherPath\": \"./Nebelmoor\",\n"
                                "  \"UltimaOnlinePath\": \"./Nebelmoor/client\"\n"
                                "}";

// Builds a LauncherConfig with both paths; std::nullopt stands for a path that is not set.
LauncherConfig Config(std::optional<std::string> cuo, std::optional<std::string> uo)
{
    LauncherConfig cfg;
    cfg.ClassicUOLauncherPath = std::move(cuo);
    cfg.UltimaOnlinePath = std::move(uo);
    return cfg;
}

// The texts posted to the page once there are the expected number of them (the window records its
// posts on its own thread).
std::vector<std::string> PostedTexts(nm::test::HeadlessWindow& window, std::size_t count)
{
    // Polls every 10 ms for at most ten seconds, then returns whatever was posted, so callers
    // still check the count.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.MessageTexts().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return window.MessageTexts();
}

class ConfigurationServiceTest : public testing::Test {
protected:
    TempDir dir;
    // The service starts from a default LauncherConfig, and its relative paths resolve against the
    // fresh folder.
    ConfigurationService service{dir.Path(), LauncherConfig()};
};

TEST_F(ConfigurationServiceTest, DefaultsAreRelativeAndResolveBelowTheBaseDirectory)
{
    EXPECT_EQ(service.GetJson(), DefaultJson);
    // Relative defaults resolve below the base folder, so "./Nebelmoor" becomes base/Nebelmoor.
    EXPECT_EQ(service.getCUOLauncherPath(), dir / "Nebelmoor");
    EXPECT_EQ(service.getUOPath(), dir / "Nebelmoor" / "client");
}

TEST_F(ConfigurationServiceTest, SaveWritesTheTextOfGetJsonAndMakesTheRecordCurrent)
{
    // The UO path ends in a two-byte UTF-8 character and an apostrophe, and the written JSON
    // escapes both.
    LauncherConfig cfg = Config("../CUO Launcher", "/opt/uo/\xC3\xBC'");
    service.Save(cfg);
    const std::string expected = "{\n"
                                 "  \"ClassicUOLauncherPath\": \"../CUO Launcher\",\n"
                                 "  \"UltimaOnlinePath\": \"/opt/uo/\\u00FC\\u0027\"\n"
                                 "}";
    EXPECT_EQ(service.GetJson(), expected);
    // The file holds exactly the GetJson text, with no final line break added.
    EXPECT_EQ(ReadFile(dir / "config.json"), expected);
}

TEST_F(ConfigurationServiceTest, SavesAtOnceLeaveMemoryAndFileAlike)
{
    for (int round = 0; round < 30; ++round) {
        std::vector<std::jthread> savers;
        for (int i = 0; i < 4; ++i)
            savers.emplace_back([&, i] { service.Save(Config("cuo" + std::to_string(i), "uo")); });
        // Clearing destroys the std::jthread objects, which joins them, so every save has ended
        // before the comparison.
        savers.clear();
        // The record last kept in memory must also be the one on disk, so each save updates the
        // record and the file together.
        ASSERT_EQ(ReadFile(dir / "config.json"), service.GetJson()) << "round " << round;
    }
}

TEST_F(ConfigurationServiceTest, AFailedSaveKeepsThePreviousFileAndTheRecord)
{
    // A folder standing where the file goes cannot be replaced.
    fs::create_directory(dir / "config.json");
    // The failed save throws, and the in-memory record stays at the defaults instead of taking the
    // new values.
    EXPECT_THROW(service.Save(Config("a", "b")), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(dir / "config.json"));
    EXPECT_EQ(service.GetJson(), DefaultJson);
}

TEST_F(ConfigurationServiceTest, ASaveOnAFullDiskKeepsTheFileByteForByteAndTheRecord)
{
    nm::test::SmallTmpfs volume(256 * 1024);
    if (!volume.Failure().empty()) GTEST_SKIP() << volume.Failure();
    // A hand-written file with CR LF and the keys in the other order, so the check shows its bytes
    // survive rather than being rewritten.
    const std::string written = "{\"UltimaOnlinePath\":\"vorher/client\", \"ClassicUOLauncherPath\":\"vorher\"}\r\n";
    WriteFile(volume / "config.json", written);
    // The record is given the old values directly, so that a kept record can be checked
    // afterwards.
    ConfigurationService onVolume(volume.Path(), Config("vorher", "vorher/client"));
    // Fill uses up the volume's space, so the save cannot write its replacement.
    volume.Fill();
    EXPECT_THROW(onVolume.Save(Config("nachher", "nachher/client")), fs::filesystem_error);
    volume.Free();
    EXPECT_EQ(ReadFile(volume / "config.json"), written);
    // No file is left under the temporary name the replacement uses.
    EXPECT_FALSE(fs::exists(volume / ".config.json.tmp"));
    // The record still resolves to the old folder, so the failed save took no effect in memory.
    EXPECT_EQ(onVolume.getCUOLauncherPath(), volume / "vorher");
}

struct PathCase {
    std::string Name;
    std::string Configured;
    // Expected takes the base folder, because each run gets its own temporary folder.
    std::function<fs::path(const fs::path&)> Expected;
};

class ConfigurationServicePaths : public ConfigurationServiceTest, public testing::WithParamInterface<PathCase> {};

TEST_P(ConfigurationServicePaths, AreAbsoluteAndNormal)
{
    const fs::path base = dir.Path();
    // Both paths get the same text, so one expectation serves for both.
    service.Save(Config(GetParam().Configured, GetParam().Configured));
    // Compared as texts: a trailing separator counts.
    EXPECT_EQ(service.getCUOLauncherPath().string(), GetParam().Expected(base).string());
    EXPECT_EQ(service.getUOPath().string(), GetParam().Expected(base).string());
}

// Dot segments and doubled separators vanish, a final ".." removes the segment before it, a
// trailing separator is dropped, "../" climbs above the base and "/" stays the root. None of these
// folders has to exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationServicePaths,
    testing::Values(
        PathCase{"Plain", "Spiel", [](const fs::path& b) { return b / "Spiel"; }},
        PathCase{"DotSegments", "./a/./b", [](const fs::path& b) { return b / "a" / "b"; }},
        PathCase{"ParentFirst", "../Nachbar", [](const fs::path& b) { return b.parent_path() / "Nachbar"; }},
        PathCase{"AbsoluteWithParent", "/opt//uo/../cuo", [](const fs::path&) { return fs::path("/opt/cuo"); }},
        PathCase{"Absolute", "/opt/uo", [](const fs::path&) { return fs::path("/opt/uo"); }},
        PathCase{"EndsInDotDot", "uo/client/..", [](const fs::path& b) { return b / "uo"; }},
        PathCase{"EndsInDot", "uo/.", [](const fs::path& b) { return b / "uo"; }},
        PathCase{"EndsInSeparator", "uo/", [](const fs::path& b) { return b / "uo"; }},
        PathCase{"Root", "/", [](const fs::path&) { return fs::path("/"); }}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.Name; });

TEST_F(ConfigurationServiceTest, AnAbsentPathIsNamedWhenResolved)
{
    // Save accepts paths that are not set; only resolving them throws ArgumentError.
    service.Save(Config(std::nullopt, std::nullopt));
    EXPECT_THROW(service.getUOPath(), nm::ArgumentError);
    EXPECT_THROW(service.getCUOLauncherPath(), nm::ArgumentError);
}

TEST_F(ConfigurationServiceTest, APathHoldingANulIsRefusedWhenResolved)
{
    // The explicit lengths keep the embedded NUL and the letter after it in each path; Save takes
    // them, and resolving refuses them.
    service.Save(Config(std::string("CUO\0x", 5), std::string("UO\0x", 4)));
    EXPECT_THROW(service.getUOPath(), nm::ArgumentError);
    EXPECT_THROW(service.getCUOLauncherPath(), nm::ArgumentError);
}

struct LoadCase {
    // The text written to config.json before Load.
    std::string File;
    // What Load is expected to return.
    bool Loaded;
    std::string Text; // the page text, without the path after a success
    std::string Json; // the configuration afterwards
};

class ConfigurationServiceLoad : public ConfigurationServiceTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(ConfigurationServiceLoad, ReportsAndKeepsWhatWasCurrent)
{
    nm::test::HeadlessWindow window;
    // A saved record that differs from the defaults, so the cases show whether a failed load keeps
    // it and whether a partial file falls back to the defaults.
    service.Save(Config("vorher", "vorher/client"));
    // The file is overwritten after the save, so Load reads the case text rather than what Save
    // wrote.
    WriteFile(dir / "config.json", GetParam().File);
    SCOPED_TRACE(GetParam().File);
    // Load both returns its outcome and posts one text to the page.
    EXPECT_EQ(service.Load(window.Window()), GetParam().Loaded);
    std::vector<std::string> texts = PostedTexts(window, 1);
    ASSERT_EQ(texts.size(), 1u);
    // Only the start is compared, because a success message ends with the file's path.
    EXPECT_TRUE(texts[0].starts_with(GetParam().Text)) << texts[0];
    EXPECT_EQ(service.GetJson(), GetParam().Json);
}

// The record after saving "vorher" and "vorher/client", which every refused load must leave in
// place.
const std::string Before = "{\n  \"ClassicUOLauncherPath\": \"vorher\",\n  \"UltimaOnlinePath\": \"vorher/client\"\n}";

// A member missing from the file takes its default "./Nebelmoor", not the value held before. A
// file of just null changes nothing. A null, a number or a syntax error refuses the whole file and
// keeps the previous record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationServiceLoad,
    testing::Values(LoadCase{R"({"ClassicUOLauncherPath": "x", "UltimaOnlinePath": "y"})", true,
                             "Konfigurationsdatei erfolgreich geladen: ",
                             "{\n  \"ClassicUOLauncherPath\": \"x\",\n  \"UltimaOnlinePath\": \"y\"\n}"},
                    LoadCase{R"({"UltimaOnlinePath": "y"})", true, "Konfigurationsdatei erfolgreich geladen: ",
                             "{\n  \"ClassicUOLauncherPath\": \"./Nebelmoor\",\n  \"UltimaOnlinePath\": \"y\"\n}"},
                    LoadCase{"null", true, "Konfigurationsdatei erfolgreich geladen: ", Before},
                    // A null folder could never be resolved, so such a file is refused as a whole.
                    LoadCase{R"({"ClassicUOLauncherPath": null, "UltimaOnlinePath": "y"})", false,
                             "Fehler beim Laden der Konfiguration: ClassicUOLauncherPath is null", Before},
                    LoadCase{R"({"ClassicUOLauncherPath": "x", "UltimaOnlinePath": null})", false,
                             "Fehler beim Laden der Konfiguration: UltimaOnlinePath is null", Before},
                    LoadCase{R"({"ClassicUOLauncherPath": "x", "UltimaOnlinePath": 5})", false,
                             "Fehler beim Laden der Konfiguration: ", Before},
                    LoadCase{R"({"ClassicUOLauncherPath": "x",})", false,
                             "Fehler beim Laden der Konfiguration: ", Before}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.File); });

// The client folder may be neither the launcher's own folder nor the ClassicUO Launcher folder,
// however either is written.
struct ConflictCase {
    std::string Name;
    // Make may create folders and links below the base before returning the configuration, because
    // the outcome depends on what exists.
    std::function<LauncherConfig(const fs::path& base)> Make;
    // The expected conflict message, or nothing when the client folder is allowed.
    std::optional<std::string> Conflict;
};

// The messages ClientFolderConflict returns for the two forbidden cases.
const std::string LauncherFolder = "darf nicht der Ordner des Launchers sein!";
const std::string CUOFolder = "darf nicht der Ordner des ClassicUO Launchers sein!";

class ConfigurationServiceConflicts : public ConfigurationServiceTest,
                                      public testing::WithParamInterface<ConflictCase> {};

TEST_P(ConfigurationServiceConflicts, AreNamed)
{
    // Make runs first, so any folders and links it creates exist when the conflict is checked.
    const LauncherConfig cfg = GetParam().Make(dir.Path());
    // The overload taking a configuration checks it without making it current.
    EXPECT_EQ(service.ClientFolderConflict(cfg), GetParam().Conflict);
    // The configuration in force is examined alike.
    service.Save(cfg);
    EXPECT_EQ(service.ClientFolderConflict(), GetParam().Conflict);
}

// Existing folders count as the same folder even through links or other spellings. A folder not
// yet created is matched by its normalised path, as "CUO/client/../" against "./CUO" shows. On a
// file system that heeds letter case, two real folders "CUO" and "cuo" are different. A folder
// below the ClassicUO Launcher folder, or one above the launcher folder, is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationServiceConflicts,
    testing::Values(
        ConflictCase{"DefaultsNotYetCreated", [](const fs::path&) { return LauncherConfig(); }, std::nullopt},
        ConflictCase{"DefaultsCreated",
                     [](const fs::path& b) {
                         // Here the default folders exist, and still neither one is the other.
                         fs::create_directories(b / "Nebelmoor" / "client");
                         return LauncherConfig();
                     },
                     std::nullopt},
        ConflictCase{"Dot", [](const fs::path&) { return Config("./Nebelmoor", "."); }, LauncherFolder},
        ConflictCase{"Empty", [](const fs::path&) { return Config("./Nebelmoor", ""); }, LauncherFolder},
        ConflictCase{"AbsoluteWithSeparator", [](const fs::path& b) { return Config("./Nebelmoor", b.string() + "/"); },
                     LauncherFolder},
        ConflictCase{"ThroughTheParent",
                     [](const fs::path& b) { return Config("./Nebelmoor", "../" + b.filename().string()); },
                     LauncherFolder},
        ConflictCase{"LinkToTheLauncherFolder",
                     [](const fs::path& b) {
                         // A link named "link" inside the base points back at the base itself, so
                         // the client folder is the launcher's own folder under another name.
                         fs::create_directory_symlink(b, b / "link");
                         return Config("./Nebelmoor", "link");
                     },
                     LauncherFolder},
        ConflictCase{"SameAsTheCUOFolderNotYetCreated",
                     [](const fs::path&) { return Config("./CUO", "CUO/client/../"); }, CUOFolder},
        ConflictCase{"SameAsTheCUOFolderElsewhere",
                     [](const fs::path& b) {
                         fs::create_directories(b / "x" / "CUO");
                         // An absolute spelling for the ClassicUO folder and a relative one with a
                         // dot segment name the same folder.
                         return Config((b / "x" / "CUO").string(), "x/./CUO");
                     },
                     CUOFolder},
        ConflictCase{"LinkToTheCUOFolder",
                     [](const fs::path& b) {
                         fs::create_directories(b / "CUO");
                         // The client folder is a link to the ClassicUO Launcher folder.
                         fs::create_directory_symlink(b / "CUO", b / "uo");
                         return Config("CUO", "uo");
                     },
                     CUOFolder},
        // On a file system that heeds letter case, a spelling that names no folder is another folder.
        ConflictCase{"OtherLetterCaseThatNamesNothing",
                     [](const fs::path& b) {
                         fs::create_directories(b / "CUO");
                         // Only "CUO" exists, so "cuo" names nothing and counts as another folder.
                         return Config("CUO", "cuo");
                     },
                     std::nullopt},
        ConflictCase{"TwoFoldersInOtherLetterCase",
                     [](const fs::path& b) {
                         fs::create_directories(b / "CUO");
                         fs::create_directories(b / "cuo");
                         return Config("CUO", "cuo");
                     },
                     std::nullopt},
        ConflictCase{"BelowTheCUOFolder", [](const fs::path&) { return Config("CUO", "CUO/client"); }, std::nullopt},
        ConflictCase{"AboveTheLauncherFolder", [](const fs::path&) { return Config("CUO", ".."); }, std::nullopt}),
    [](const testing::TestParamInfo<ConflictCase>& info) { return info.param.Name; });

// On exFAT through FUSE each spelling of one folder may report its own inode number: spellings that
// differ only in letter case and both resolve still name the same folder.
TEST(ConfigurationServiceCaseIgnoring, OtherLetterCaseNamesTheSameFolder)
{
    nm::test::CaseIgnoringVolume volume;
    if (!volume.Failure().empty()) GTEST_SKIP() << "no case-ignoring file system to mount: " << volume.Failure();
    // The base sits in a "Launcher" folder, so "../LAUNCHER" reaches it again in other letter
    // case.
    const fs::path base = volume.Path() / "Launcher";
    fs::create_directories(base / "CUO");
    ConfigurationService onVolume(base, LauncherConfig());
    EXPECT_EQ(onVolume.ClientFolderConflict(Config("CUO", "../LAUNCHER")), LauncherFolder);
    // Here "cuo" and "CUO" are one folder, so the letter case no longer separates them, while a
    // folder below it is still allowed.
    EXPECT_EQ(onVolume.ClientFolderConflict(Config("CUO", "cuo")), CUOFolder);
    EXPECT_EQ(onVolume.ClientFolderConflict(Config("CUO", "cuo/client")), std::nullopt);
}

TEST_F(ConfigurationServiceTest, LoadOfAFolderNamedLikeTheFileReportsItMissing)
{
    nm::test::HeadlessWindow window;
    fs::create_directory(dir / "config.json");
    // A folder named config.json counts as no file: Load returns false, posts the not-yet-existing
    // message and leaves the defaults.
    EXPECT_FALSE(service.Load(window.Window()));
    EXPECT_EQ(PostedTexts(window, 1), std::vector<std::string>{"Konfigurationsdatei existiert noch nicht"});
    EXPECT_EQ(service.GetJson(), DefaultJson);
}

} // namespace
