// The plug-in update against stand-ins of the GitHub REST API and of GitHub's web host.
#include "HeadlessWindow.hpp"
#include "LocalHttpServer.hpp"
#include "Service/LauncherService.hpp"
#include "Service/LogService.hpp"
#include "SmallTmpfs.hpp"
#include "StandInClassicUO.hpp"
#include "TempDir.hpp"
#include "ZipFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nm {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Runs LauncherService::UpdatePlugin against two local HTTP servers, one for the GitHub REST API
// and one for its web host, and checks three things: the page texts a headless window collects,
// the files in the plug-in folder, and the requests each server received. The fixture points the
// service's settings at both servers. It serves a latest-release JSON document from the API server
// and a zip built at run time from the web server, and it can first lay down an installed DLL with
// its version file. A fresh install leaves a flag that BuildNebelmoorProfileParameters turns into
// a trailing --plugin argument. PluginRegistrationTest then runs DoStartUO against
// StandInClassicUO to check that the next create-profile run uses that flag and clears it.
constexpr const char* ReleasePath = "/repos/Brannock/NMCUOPlugin/releases/latest";
constexpr const char* AssetPath = "/Brannock/NMCUOPlugin/releases/download/v2/NMCUOPlugin.zip";
const std::string Checking = "Prüfe auf neue Version des NMCUOPlugin...";
const std::string NoArchive = "NMCUOPlugin-Release enthält kein Zip-Archiv! Bitte melden.";
// Failed is only the start of a failure text; the error description follows it, so tests match it
// with StartsWith.
const std::string Failed = "NMCUOPlugin konnte nicht aktualisiert werden: ";

// A plug-in archive: the DLL and a file in a sub-folder.
std::string PluginArchive(const std::string& dllContent)
{
    // The archive comes back as bytes in a string, so the temporary folder can be removed when the
    // function returns.
    test::TempDir content;
    test::WriteFile(content / "NMCUOPlugin.dll", dllContent);
    test::WriteFile(content / "Data" / "readme.txt", "plug-in data");
    return test::ZipFolder(content.Path());
}

// Copies the build settings and changes only the two GitHub origins, so every other setting keeps
// its build value.
Settings GitHubAt(const test::LocalHttpServer& api, const test::LocalHttpServer& web)
{
    Settings settings = Settings::FromBuild();
    settings.GitHubApiOrigin = api.Origin();
    settings.GitHubWebOrigin = web.Origin();
    return settings;
}

// A launcher service whose GitHub hosts are local servers, a window for its page texts, and the
// plug-in folder below the default ClassicUO Launcher folder.
class PluginUpdateTest : public ::testing::Test {
protected:
    test::TempDir base;
    test::LocalHttpServer api;
    test::LocalHttpServer web;
    // Members are built in declaration order, so base, api and web must stay above this line:
    // GitHubAt reads both origins while the launcher is constructed.
    std::unique_ptr<LauncherService> launcher = std::make_unique<LauncherService>(base.Path(), GitHubAt(api, web));
    std::unique_ptr<test::HeadlessWindow> window = std::make_unique<test::HeadlessWindow>();
    // The plug-in folder is Nebelmoor/NMCUOPlugin below base; the .version file holds the tag of
    // the installed release.
    fs::path pluginFolder = base / "Nebelmoor" / "NMCUOPlugin";
    fs::path dll = pluginFolder / "NMCUOPlugin.dll";
    fs::path versionFile = pluginFolder / ".version";

    ~PluginUpdateTest() override
    {
        // The destructor body runs before any member is destroyed, so the window and the global
        // log instance are gone while the launcher still exists.
        window.reset();
        LogService::SetInstance(nullptr);
    }

    static std::string Release(const std::string& tag, const std::string& assets)
    {
        // The tag is pasted in raw, so callers pass either a quoted string or the JSON literal
        // null. For example, Release("\"v2\"", "") gives
        // {"tag_name":"v2","name":"Release","assets":[]}.
        return R"({"tag_name":)" + tag + R"(,"name":"Release","assets":[)" + assets + "]}";
    }
    std::string Asset(const std::string& name, const std::string& path) const
    {
        // The name is raw JSON as well; the download URL always lies on the web server, so tests
        // that need a foreign host write the asset JSON themselves.
        return R"({"name":)" + name + R"(,"browser_download_url":")" + web.Url(path) + R"("})";
    }
    void ServeRelease(const std::string& body, int status = 200)
    {
        // Replaces every API route with a single one for the latest-release path; status lets
        // failure cases answer with, for example, 403.
        api.SetRoutes({{.Path = ReleasePath, .Status = status, .Body = body}});
    }
    void ServeV2(const std::string& dllContent = "dll v2")
    {
        // Publishes release v2 with one matching zip asset and serves that archive at the asset
        // path; the DLL content lets a test tell which archive was extracted.
        ServeRelease(Release(R"("v2")", Asset(R"("NMCUOPlugin.zip")", AssetPath)));
        web.SetRoutes({{.Path = AssetPath, .Body = PluginArchive(dllContent)}});
    }
    void Install(const std::string& tag, const std::string& dllContent = "dll v1")
    {
        // Writes an earlier install directly. The tag goes into the file byte for byte, so
        // newlines, spaces or a byte order mark stay in it.
        test::WriteFile(dll, dllContent);
        test::WriteFile(versionFile, tag);
    }

    bool PluginAwaitsRegistration() const
    {
        // Only the last argument is checked, so the host and port passed here do not affect the
        // result. The registration tests show that building the arguments leaves the flag as it
        // is, so this check can be repeated.
        auto parameters = launcher->BuildNebelmoorProfileParameters("Nebelmoor", "live.invalid", 2593);
        return parameters.back() == "--plugin=" + dll.string();
    }
    // A window of its own for the next run; one window at a time.
    void NewWindow()
    {
        // The old window is destroyed before the new one is built, so Texts afterwards sees only
        // the next run's messages.
        window.reset();
        window = std::make_unique<test::HeadlessWindow>();
    }
    std::vector<std::string> Texts() { return window->MessageTexts(); }
    // Counts every request the web server received, including those it answered with a redirect or
    // 404.
    std::size_t Downloads() const { return web.Requests().size(); }
};

TEST_F(PluginUpdateTest, AFreshInstallExtractsWritesTheTagAndAwaitsRegistration)
{
    // No plug-in folder exists beforehand, so this is a fresh install: the DLL is new and
    // registration is expected afterwards.
    ServeV2();
    launcher->UpdatePlugin(window->Window());
    EXPECT_THAT(Texts(),
                ElementsAre(Checking, "Lade NMCUOPlugin 'v2' herunter...", "NMCUOPlugin 'v2' erfolgreich abgelegt"));
    EXPECT_EQ(test::ReadFile(dll), "dll v2");
    EXPECT_EQ(test::ReadFile(pluginFolder / "Data" / "readme.txt"), "plug-in data");
    EXPECT_EQ(test::ReadFile(versionFile), "v2");
    EXPECT_TRUE(PluginAwaitsRegistration());
    for (const auto& entry : fs::directory_iterator(pluginFolder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".download")) << "the downloaded archive stayed";
}

TEST_F(PluginUpdateTest, AnUpdateOverAnExistingDllLeavesOtherFilesAndDoesNotAwaitRegistration)
{
    // The DLL already exists, so the update must not request registration, and unrelated files
    // such as settings.json must survive the extraction.
    Install("v1");
    test::WriteFile(pluginFolder / "settings.json", "mine");
    ServeV2();
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Texts().back(), "NMCUOPlugin 'v2' erfolgreich abgelegt");
    EXPECT_EQ(test::ReadFile(dll), "dll v2");
    EXPECT_EQ(test::ReadFile(pluginFolder / "settings.json"), "mine");
    EXPECT_EQ(test::ReadFile(versionFile), "v2");
    EXPECT_FALSE(PluginAwaitsRegistration());
}

TEST_F(PluginUpdateTest, OnlyTheApiRequestCarriesUserAgentAndAccept)
{
    // The API request carries both headers; the archive download from the web host carries
    // neither.
    ServeV2();
    launcher->UpdatePlugin(window->Window());
    ASSERT_EQ(api.Requests().size(), 1u);
    EXPECT_EQ(api.Requests()[0].Target, ReleasePath);
    EXPECT_EQ(api.Requests()[0].Header("User-Agent"), "NMLauncher");
    EXPECT_EQ(api.Requests()[0].Header("Accept"), "application/vnd.github+json");
    ASSERT_EQ(web.Requests().size(), 1u);
    EXPECT_EQ(web.Requests()[0].Header("User-Agent"), std::nullopt);
    EXPECT_EQ(web.Requests()[0].Header("Accept"), std::nullopt);
}

TEST_F(PluginUpdateTest, ADownloadRedirectedToAnotherHostIsFollowed)
{
    // The web host answers with a redirect to a third server that holds the archive; the update
    // follows it and still extracts.
    test::LocalHttpServer objects({{.Path = "/objects/1", .Body = PluginArchive("dll v2")}});
    ServeRelease(Release(R"("v2")", Asset(R"("NMCUOPlugin.zip")", AssetPath)));
    web.SetRoutes({{.Path = AssetPath, .RedirectTo = objects.Url("/objects/1")}});
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Texts().back(), "NMCUOPlugin 'v2' erfolgreich abgelegt");
    EXPECT_EQ(test::ReadFile(dll), "dll v2");
}

struct ChoiceCase {
    const char* name;
    // The first of each pair is raw JSON, so a name can be null; downloaded is the path expected
    // to be fetched, or nullopt when no asset qualifies.
    std::vector<std::pair<std::string, std::string>> assets; // JSON name, path
    std::optional<std::string> downloaded;
};

class PluginAssetChoice : public PluginUpdateTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PluginAssetChoice, DownloadsTheFirstZipAssetNamedForThePlugin)
{
    std::string assets;
    std::vector<test::HttpRoute> routes;
    for (const auto& [name, path] : GetParam().assets) {
        assets += (assets.empty() ? "" : ",") + Asset(name, path);
        // Each route's archive holds its own path as DLL content, so reading the installed DLL
        // shows which asset was chosen.
        routes.push_back({.Path = path, .Body = PluginArchive(path)});
    }
    ServeRelease(Release(R"("v2")", assets));
    web.SetRoutes(routes);
    launcher->UpdatePlugin(window->Window());
    if (!GetParam().downloaded) {
        EXPECT_THAT(Texts(), ElementsAre(Checking, NoArchive));
        EXPECT_EQ(Downloads(), 0u);
        return;
    }
    ASSERT_EQ(Downloads(), 1u);
    EXPECT_EQ(web.Requests()[0].Target, *GetParam().downloaded);
    EXPECT_EQ(test::ReadFile(dll), *GetParam().downloaded);
}

// The cases show the rule. Case does not matter ("nmcuoplugin-2.0.ZIP"). A null name, a ".zip.sig"
// name, a missing .zip ending and a prefix before the plug-in name are all skipped. When two names
// match, the first one, /x, wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginAssetChoice,
    ::testing::Values(ChoiceCase{"CaseOfLettersDoesNotMatter", {{R"("nmcuoplugin-2.0.ZIP")", "/a"}}, "/a"},
                      ChoiceCase{"FirstMatchAfterNullAndOtherNames",
                                 {{"null", "/null"},
                                  {R"("NMCUOPlugin.zip.sig")", "/sig"},
                                  {R"("NMCUOPlugin-x.zip")", "/x"},
                                  {R"("NMCUOPlugin-y.zip")", "/y"}},
                                 "/x"},
                      ChoiceCase{
                          "NoneMatches",
                          {{R"("Source.zip")", "/s"}, {R"("NMCUOPlugin")", "/p"}, {R"("my-NMCUOPlugin.zip")", "/m"}},
                          std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginUpdateTest, ANullTagMeansNoArchiveEvenWhenTheVersionFileHoldsNothing)
{
    test::WriteFile(versionFile, "");
    // A null tag ends with the no-archive text and no download, even though an empty version file
    // is present.
    ServeRelease(Release("null", Asset(R"("NMCUOPlugin.zip")", AssetPath)));
    launcher->UpdatePlugin(window->Window());
    EXPECT_THAT(Texts(), ElementsAre(Checking, NoArchive));
    EXPECT_EQ(Downloads(), 0u);
}

TEST_F(PluginUpdateTest, AnEqualVersionEndsWithoutDownloadAlsoWithoutTheDll)
{
    // Both passes share one fixture. Install rewrites the DLL each time before the second pass
    // removes it, so only the version file decides that nothing is downloaded.
    for (bool withDll : {true, false}) {
        SCOPED_TRACE(withDll);
        Install("v2");
        if (!withDll) fs::remove(dll);
        ServeV2();
        NewWindow();
        launcher->UpdatePlugin(window->Window());
        EXPECT_THAT(Texts(), ElementsAre(Checking, "NMCUOPlugin liegt bereits in Version 'v2' vor."));
        EXPECT_EQ(Downloads(), 0u);
    }
}

TEST_F(PluginUpdateTest, AByteOrderMarkBeforeTheTagIsHonoured)
{
    // The byte order mark at the start of the installed tag is ignored when comparing, so the
    // installed version counts as equal to v2.
    Install("\xEF\xBB\xBFv2");
    ServeV2();
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Texts().back(), "NMCUOPlugin liegt bereits in Version 'v2' vor.");
}

TEST_F(PluginUpdateTest, AVersionFileThatDiffersInAnyWayIsRewrittenAfterTheDownload)
{
    // Apart from that mark the comparison is exact: a trailing newline, other letter case or a
    // leading space each count as different and lead to a download and a rewritten file.
    for (const std::string installed : {"v2\n", "V2", " v2", "v1"}) {
        SCOPED_TRACE(installed);
        Install(installed);
        ServeV2();
        NewWindow();
        launcher->UpdatePlugin(window->Window());
        EXPECT_EQ(Texts().back(), "NMCUOPlugin 'v2' erfolgreich abgelegt");
        EXPECT_EQ(test::ReadFile(versionFile), "v2");
    }
}

TEST_F(PluginUpdateTest, AMissingPluginFolderCountsAsDifferent)
{
    ServeV2();
    // Without the folder the installed version counts as different, so the archive is downloaded
    // and the folder is created.
    ASSERT_FALSE(fs::exists(pluginFolder));
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Downloads(), 1u);
    EXPECT_TRUE(fs::is_directory(pluginFolder));
}

struct FailureCase {
    const char* name;
    int apiStatus;
    std::string apiBody;
    // download is the only web route, or none; errorPart must appear in the last text, and the
    // empty one used for AnswerIsNoJson matches any text.
    std::optional<test::HttpRoute> download;
    const char* errorPart;
};

class PluginUpdateFailure : public PluginUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PluginUpdateFailure, EndsWithTheFailureTextAndKeepsTheInstalledVersion)
{
    Install("v1");
    std::string body = GetParam().apiBody;
    // Replaces only the first $WEB, whose length is 4, with the web server's origin.
    if (auto at = body.find("$WEB"); at != std::string::npos) body.replace(at, 4, web.Origin());
    ServeRelease(body, GetParam().apiStatus);
    if (GetParam().download) web.SetRoutes({*GetParam().download});
    launcher->UpdatePlugin(window->Window());
    auto texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_THAT(texts.back(), StartsWith(Failed));
    EXPECT_THAT(texts.back(), HasSubstr(GetParam().errorPart));
    // Every failure leaves the installed v1 version file and DLL unchanged.
    EXPECT_EQ(test::ReadFile(versionFile), "v1");
    EXPECT_EQ(test::ReadFile(dll), "dll v1");
}

// Once $WEB is replaced, the download URL is /p.zip on the web server, and the asset name matches
// the plug-in rule.
const std::string V2 = R"({"tag_name":"v2","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":"$WEB/p.zip"}]})";

// DownloadNotFound serves only /other, so /p.zip answers 404; ServerGoesAway closes the connection
// without an answer, and the text then names the URL's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginUpdateFailure,
    ::testing::Values(
        FailureCase{"ApiRefuses", 403, R"({"message":"API rate limit exceeded"})", std::nullopt, "403"},
        FailureCase{"AnswerIsNoJson", 200, "<html>busy</html>", std::nullopt, ""},
        FailureCase{"TagMissing", 200, R"({"assets":[]})", std::nullopt, "tag_name"},
        FailureCase{"DownloadNotFound", 200, V2, test::HttpRoute{.Path = "/other"}, "404"},
        FailureCase{"ArchiveUnreadable", 200, V2, test::HttpRoute{.Path = "/p.zip", .Body = "no zip"}, "ZIP"},
        FailureCase{"ServerGoesAway", 200, V2, test::HttpRoute{.Path = "/p.zip", .CloseWithoutAnswer = true}, "p.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginUpdateTest, ADownloadAddressOffTheConfiguredWebHostIsRefused)
{
    // The asset URL points at a third server that is not the configured web origin. The update
    // refuses it before any request: the failure text quotes the URL, the server sees nothing and
    // no DLL appears.
    test::LocalHttpServer elsewhere({{.Path = "/p.zip", .Body = PluginArchive("foreign")}});
    ServeRelease(Release(R"("v2")",
                         R"({"name":"NMCUOPlugin.zip","browser_download_url":")" + elsewhere.Url("/p.zip") + R"("})"));
    launcher->UpdatePlugin(window->Window());
    EXPECT_THAT(Texts().back(), StartsWith(Failed));
    EXPECT_THAT(Texts().back(), HasSubstr(elsewhere.Url("/p.zip")));
    EXPECT_THAT(elsewhere.Requests(), IsEmpty());
    EXPECT_FALSE(fs::exists(dll));
}

TEST_F(PluginUpdateTest, AVersionFileThatCannotBeWrittenLeavesTheRegistrationUnset)
{
    // A folder at the version file's path makes writing the tag fail after extraction, so the flag
    // stays unset even though the DLL is new.
    fs::create_directories(versionFile); // a folder where the file goes
    ServeV2();
    launcher->UpdatePlugin(window->Window());
    EXPECT_THAT(Texts().back(), StartsWith(Failed));
    EXPECT_TRUE(fs::exists(dll)) << "the extraction came before the failure";
    EXPECT_FALSE(PluginAwaitsRegistration());

    // After the folder is removed, the second run succeeds. The DLL already existed before this
    // run, so it is not a fresh install and still not registered.
    fs::remove(versionFile);
    NewWindow();
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Texts().back(), "NMCUOPlugin 'v2' erfolgreich abgelegt");
    EXPECT_FALSE(PluginAwaitsRegistration()) << "the DLL was there before this run";
}

// The DLL is replaced only by its whole new content: an update that fills the disk leaves the
// installed plug-in as it was, and the next one with space installs the release.
TEST_F(PluginUpdateTest, AnUpdateThatFillsTheDiskKeepsThePluginAndTheNextOneInstalls)
{
    test::SmallTmpfs disk;
    // Skips the test where the small tmpfs cannot be set up; Failure holds the reason.
    if (!disk.Failure().empty()) GTEST_SKIP() << disk.Failure();
    fs::create_directories(disk / "cuo");
    // The Nebelmoor folder is a link onto the small disk, so the plug-in folder and its downloads
    // live there while base stays elsewhere.
    fs::create_directory_symlink(disk / "cuo", base / "Nebelmoor");
    Install("v1");
    test::WriteFile(pluginFolder / "settings.json", "mine");
    // Ten one-byte files before the DLL: each takes a whole block of the disk, which the free-space
    // check does not count, so the disk fills while the DLL is written.
    test::TempDir content;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("Data/" + std::to_string(i) + ".txt");
        test::WriteFile(content / names.back(), "x");
    }
    const std::string newDll(64 * 1024, 'v');
    test::WriteFile(content / "NMCUOPlugin.dll", newDll);
    names.push_back("NMCUOPlugin.dll");
    // The names list fixes the archive order: the ten one-byte files come before the DLL.
    const std::string archive = test::ZipFiles(content.Path(), names);
    ServeRelease(Release(R"("v2")", Asset(R"("NMCUOPlugin.zip")", AssetPath)));
    web.SetRoutes({{.Path = AssetPath, .Body = archive}});
    constexpr std::size_t block = 4096;
    // Rounds the archive up to whole 4096-byte blocks and adds the DLL size and five blocks. For
    // an archive of 5000 bytes this gives 8192 + 65536 + 20480 = 94208; the ten one-block files
    // need more than the five spare blocks.
    disk.Fill((archive.size() + block - 1) / block * block + newDll.size() + 5 * block);

    launcher->UpdatePlugin(window->Window());
    EXPECT_THAT(Texts(), ElementsAre(Checking, "Lade NMCUOPlugin 'v2' herunter...",
                                     AllOf(StartsWith(Failed), HasSubstr("NMCUOPlugin.dll"),
                                           HasSubstr("No space left on device"))));
    EXPECT_EQ(test::ReadFile(dll), "dll v1");
    EXPECT_EQ(test::ReadFile(versionFile), "v1");
    EXPECT_EQ(test::ReadFile(pluginFolder / "settings.json"), "mine");
    // No temporary download (prefix .download-) and no partial extraction file (suffix
    // .nm-extract) may remain anywhere below the folder after the failure.
    for (const auto& entry : fs::recursive_directory_iterator(pluginFolder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".download-") || name.ends_with(".nm-extract")) << "left behind: " << name;
    }

    // With the space freed, a second run in a new window installs v2 over the untouched v1.
    disk.Free();
    NewWindow();
    launcher->UpdatePlugin(window->Window());
    EXPECT_EQ(Texts().back(), "NMCUOPlugin 'v2' erfolgreich abgelegt");
    EXPECT_EQ(test::ReadFile(dll), newDll);
    EXPECT_EQ(test::ReadFile(versionFile), "v2");
}

// The flag that a fresh install sets is read by the next create-profile run and cleared once that run
// ended in time.
class PluginRegistrationTest : public PluginUpdateTest {
protected:
    fs::path classicUO = base / "Nebelmoor" / "ClassicUOLauncher";
    // Records the calls made to the ClassicUO launcher that InstallAt places in the classicUO
    // folder.
    test::StandInClassicUO standIn{base / "Nebelmoor"};

    void SetUp() override
    {
        // Each registration test starts from a fresh v2 install, so the flag is set before the
        // test body runs.
        test::StandInClassicUO::InstallAt(classicUO);
        ServeV2();
        launcher->UpdatePlugin(window->Window());
        ASSERT_TRUE(PluginAwaitsRegistration());
    }

    // START on the live server; the play run closes the window.
    std::vector<std::string> CreateProfileRun()
    {
        // Remembers how many calls came before, so this run's create-profile call and play call
        // can be picked by index.
        const std::size_t before = standIn.Calls().size();
        NewWindow();
        launcher->DoStartUO(window->Window(), true);
        // Waits up to 20 s for the play run to close the window and for both new calls to arrive.
        EXPECT_TRUE(window->WaitClosed(20s));
        EXPECT_TRUE(standIn.WaitForCalls(before + 2, 20s));
        auto calls = standIn.Calls();
        EXPECT_THAT(calls.at(before + 1), ElementsAre("play", "--name=Nebelmoor"));
        return calls.at(before);
    }
};

TEST_F(PluginRegistrationTest, OnlyTheFirstCreateProfileRunNamesThePlugin)
{
    auto first = CreateProfileRun();
    // The first run passes nine arguments with the plug-in last, and clears the flag; the second
    // run passes eight.
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first.back(), "--plugin=" + dll.string());
    EXPECT_FALSE(PluginAwaitsRegistration());
    EXPECT_EQ(CreateProfileRun().size(), 8u);
}

TEST_F(PluginRegistrationTest, WithoutTheDllThePluginIsLeftOutAndTheFlagIsClearedByTheRun)
{
    fs::remove(dll);
    // Without the DLL the arguments leave the plug-in out, but building them does not clear the
    // flag.
    EXPECT_EQ(launcher->BuildNebelmoorProfileParameters("Nebelmoor", "h", 1).size(), 8u);
    test::WriteFile(dll, "back");
    EXPECT_TRUE(PluginAwaitsRegistration()) << "building the arguments leaves the flag as it is";
    fs::remove(dll);
    // A create-profile run without the DLL still clears the flag, so restoring the DLL afterwards
    // does not bring the registration back.
    EXPECT_EQ(CreateProfileRun().size(), 8u);
    test::WriteFile(dll, "back");
    EXPECT_FALSE(PluginAwaitsRegistration());
}

} // namespace
} // namespace nm
