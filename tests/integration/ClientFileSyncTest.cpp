// The client-file mirror against Apache httpd with mod_dav as the cloud's WebDAV space; the drives
// API comes from a local stand-in behind it.
#include "ApacheDavServer.hpp"
#include "CaseIgnoringVolume.hpp"
#include "HeadlessWindow.hpp"
#include "LocalHttpServer.hpp"
#include "NextcloudServiceTestAccess.hpp"
#include "PageTexts.hpp"
#include "Service/NextcloudService.hpp"
#include "SmallTmpfs.hpp"
#include "TempDir.hpp"

#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace nm {

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nm::test::SyncDone;
using nm::test::SyncStart;

// The page texts posted for each file, each followed by the local path: missing here, different,
// downloaded, and moved because the cloud does not list it.
const std::string Missing = "Datei nicht vorhanden, lade herunter: ";
const std::string Different = "Datei ist unterschiedlich, lade herunter: ";
const std::string Downloaded = "Datei heruntergeladen: ";
const std::string Moving = "Datei existiert nicht in der Cloud und wird verschoben: ";
// The service's drives request must have exactly this path and query for the local server to
// answer it with ClientDrive.
const std::string DrivesPath = "/graph/v1.0/me/drives";
const std::string DrivesQuery = "$filter=driveType%20eq%20%27project%27";
const std::string SpaceId = "space-7";

// The argument goes in unparsed as the "value" member, so it must itself be valid JSON text.
std::string Drives(const std::string& value)
{
    return R"({"value":)" + value + "}";
}

// Two drives: the first has another name, the second is "+client" with SpaceId as its id. The DAV
// paths "/dav/spaces/space-7/..." checked below use that id.
const std::string ClientDrive = Drives(R"([{"id":"other","name":"Spiel"},)"
                                       R"({"id":")" +
                                       SpaceId + R"(","name":"+client","driveAlias":"project/client"}])");

// The same size and seed always give the same bytes, so a local copy written with Bytes(n, seed)
// equals the cloud's. Each char keeps the low byte of one mt19937 draw.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// Every file below the folder (relative, "/"-separated) with its content, leaving out mod_dav's own.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // A folder that does not exist gives an empty map instead of an exception from the iterator.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = entry.path().lexically_relative(folder).generic_string();
        std::error_code unreadable;
        // With the error_code overload, a link loop or a dangling link yields false instead of
        // throwing, so it is left out. A link to a regular file is followed and its target's
        // content read. Any name containing ".DAV" is skipped.
        if (entry.is_regular_file(unreadable) && relative.find(".DAV") == std::string::npos)
            files[relative] = test::ReadFile(entry.path());
    }
    return files;
}

// One FILECOUNT with this count, before the first CURRENTFILE, and as many CURRENTFILE messages.
void ExpectCountBeforeEveryCurrentFile(const std::vector<std::string>& posts, int count)
{
    auto isCount = [](const std::string& post) { return post.starts_with("FILECOUNT: "); };
    auto isCurrent = [](const std::string& post) { return post.starts_with("CURRENTFILE: "); };
    // Exactly one FILECOUNT is allowed, not merely at least one.
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(), isCount), 1);
    auto countAt = std::find_if(posts.begin(), posts.end(), isCount);
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on with
    // its other checks.
    ASSERT_NE(countAt, posts.end());
    EXPECT_EQ(*countAt, "FILECOUNT: " + std::to_string(count));
    // When no CURRENTFILE exists, find_if returns end(), which lies after countAt. So a count of
    // zero still passes this ordering check.
    EXPECT_LT(countAt, std::find_if(posts.begin(), posts.end(), isCurrent));
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(), isCurrent), count);
}

// The run's last texts: the number of listed files left as they were, then the end text.
void ExpectNotMirroredThenDone(const std::vector<std::string>& posts, const std::string& notMirrored)
{
    // This guards the index posts.size() - 2. With fewer than two posts the helper returns before
    // reading outside the vector.
    ASSERT_GE(posts.size(), 2u);
    // notMirrored reads "<not mirrored> von <listed>". For example, one bad item beside good.txt
    // gives "1 von 2", and two refused downloads of two give "2 von 2".
    EXPECT_EQ(posts[posts.size() - 2], "MESSAGE: Nicht abgeglichen: " + notMirrored + " Dateien");
    EXPECT_EQ(posts.back(), "MESSAGE: " + SyncDone);
}

// space is served as the WebDAV space and world is its folder that the sync mirrors. target is the
// local client folder below base. Members are built in declaration order, so world and target must
// stay after space and base, whose paths they use.
class ClientFileSyncTest : public ::testing::Test {
protected:
    test::TempDir space;
    test::TempDir base;
    fs::path world = space / "Nebelmoor";
    fs::path target = base / "client";
    // At first cloud answers only the drives request. The scripted tests replace its routes with
    // SetRoutes.
    test::LocalHttpServer cloud{{{.Path = DrivesPath, .Query = DrivesQuery, .Body = ClientDrive}}};
    std::unique_ptr<test::ApacheDavServer> dav;
    std::unique_ptr<NextcloudService> service;
    test::HeadlessWindow window;

    // Space, SpaceId and Front are always overwritten, so callers set only what a test varies,
    // such as Denied, FailingGets or GetsFrom. dav takes the drives API from cloud through Front,
    // while the service itself talks to dav's origin.
    void Start(test::ApacheDavServer::Options options = {})
    {
        options.Space = space.Path();
        options.SpaceId = SpaceId;
        options.Front = cloud.Origin();
        dav = std::make_unique<test::ApacheDavServer>(options);
        // SetProperties is called again by tests that change a file or want special properties
        // after Start. SecondSync does so for file3.mul after rewriting it.
        dav->SetProperties();
        Settings settings = Settings::FromBuild();
        settings.CloudOrigin = dav->Origin();
        service = std::make_unique<NextcloudService>(settings);
        // FirstSync expects every DAV request and the drives request to carry "Bearer
        // token-of-the-login", the token this login gives under default options.
        NextcloudServiceTestAccess::LogIn(*service, options.Token);
    }

    // Posts go to the headless window and are read back by Posts(). The tests expect true even
    // when single files are passed over, and false only when the run is cut off, as by a dropped
    // connection.
    bool Sync() { return service->UpdateClientFiles(window.Window(), target); }

    // This is the absolute local path as the service writes it into its page texts.
    std::string At(const fs::path& relative) const { return (target / relative).string(); }

    // Each message to the page as "TYPE: text or value".
    std::vector<std::string> Posts()
    {
        std::vector<std::string> posts;
        // Every call reads all ops recorded since the window was made, so the posts of earlier
        // Sync runs are included. Tests with two runs slice them, as the full-disk test does.
        for (const auto& op : window.Ops()) {
            if (op.value("op", "") != "post") continue;
            auto post = nlohmann::json::parse(op.at("text").get<std::string>());
            std::string type = post.at("MessageType");
            // FILECOUNT carries its number in Value. Every other type carries its text in Message,
            // which must be a string or at() and get throw.
            if (type == "FILECOUNT")
                posts.push_back(type + ": " + std::to_string(post.at("Value").get<int>()));
            else
                posts.push_back(type + ": " + post.at("Message").get<std::string>());
        }
        return posts;
    }

    // The posts that name this local path, in order.
    std::vector<std::string> PostsAbout(const std::string& path)
    {
        std::vector<std::string> about;
        for (const auto& post : Posts())
            if (post.ends_with(path) || post.find(path + " => ") != std::string::npos) about.push_back(post);
        return about;
    }

    std::vector<std::string> Requests(const std::string& method)
    {
        std::vector<std::string> lines;
        // Only requests below "/dav/" count, so the drives requests that dav forwards to cloud are
        // left out.
        for (const auto& line : dav->AccessLog())
            if (line.starts_with(method + " /dav/")) lines.push_back(line);
        return lines;
    }
};

TEST_F(ClientFileSyncTest, FirstSyncMirrorsTheWorldFolderAndMovesUnlistedFilesOfListedFolders)
{
    // The local copy below is written from the same bytes, so this file is compared equal and
    // posts nothing but its CURRENTFILE.
    const std::string big = Bytes(3 * 1024 * 1024 + 17, 1);
    test::WriteFile(world / "Read me & more.txt", "hello");
    test::WriteFile(world / "data" / "m\xC3\xA4p 1.mul", "map");
    test::WriteFile(world / "data" / "maps" / "big.bin", big);
    // The forbidden collection is denied by dav. Its listing is refused, so secret.txt is neither
    // counted nor saved, and local.txt there is neither moved nor removed.
    test::WriteFile(world / "forbidden" / "secret.txt", "s");
    test::WriteFile(space / "Elsewhere" / "x.txt", "not in the world folder");

    test::WriteFile(target / "Read me & more.txt", "outdated");
    test::WriteFile(target / "data" / "maps" / "big.bin", big);
    // old.mul is not listed in the listed folder data, so it moves to REMOVED/data/old.mul. The
    // expected tree shows the moved "old" in place of the "older" file already there.
    test::WriteFile(target / "data" / "old.mul", "old");
    test::WriteFile(target / "REMOVED" / "data" / "old.mul", "older");
    // The folder other is not listed in the cloud at all, so nothing in it is touched.
    test::WriteFile(target / "other" / "keep.txt", "keep");
    test::WriteFile(target / "forbidden" / "local.txt", "local");
    Start({.Denied = {"Nebelmoor/forbidden"}});

    EXPECT_TRUE(Sync());

    auto posts = Posts();
    ASSERT_GE(posts.size(), 3u);
    EXPECT_EQ(posts.front(), "MESSAGE: " + SyncStart);
    // Three files are counted: Read me, the map and big.bin. The denied folder adds none.
    ExpectCountBeforeEveryCurrentFile(posts, 3);
    EXPECT_EQ(posts.back(), "MESSAGE: " + SyncDone);
    std::string readMe = At("Read me & more.txt");
    std::string map = At("data/m\xC3\xA4p 1.mul");
    std::string bigFile = At("data/maps/big.bin");
    EXPECT_THAT(PostsAbout(readMe), ElementsAre("MESSAGE: " + Different + readMe, "MESSAGE: " + Downloaded + readMe,
                                                "CURRENTFILE: " + readMe));
    EXPECT_THAT(PostsAbout(map),
                ElementsAre("MESSAGE: " + Missing + map, "MESSAGE: " + Downloaded + map, "CURRENTFILE: " + map));
    EXPECT_THAT(PostsAbout(bigFile), ElementsAre("CURRENTFILE: " + bigFile));
    // The move follows every file's step and comes before the end text.
    std::string moveText = "MESSAGE: " + Moving + At("data/old.mul") + " => " + At("REMOVED/data/old.mul");
    EXPECT_EQ(posts[posts.size() - 2], moveText);
    // Eleven posts: the start text, FILECOUNT, two texts each for the two downloads, three
    // CURRENTFILE, the move and the end text. The unchanged big file and the refused listing add
    // no text of their own.
    EXPECT_EQ(posts.size(), 2u + 3u + 3u + 1u + 1u + 1u);

    std::map<std::string, std::string> expected{{"Read me & more.txt", "hello"}, {"data/m\xC3\xA4p 1.mul", "map"},
                                                {"data/maps/big.bin", big},      {"REMOVED/data/old.mul", "old"},
                                                {"other/keep.txt", "keep"},      {"forbidden/local.txt", "local"}};
    EXPECT_EQ(Tree(target), expected);

    // Each collection was listed once, the forbidden one too (and refused); every request carried
    // the token.
    std::multiset<std::string> listed;
    for (const auto& line : Requests("PROPFIND"))
        listed.insert(line.substr(0, line.find(' ', 9)));
    const std::string world = "PROPFIND /dav/spaces/space-7/Nebelmoor";
    // The world folder is asked for without a trailing slash and the sub-collections with one, as
    // their listed addresses give them. Because listed is a multiset, a collection listed twice
    // fails the match.
    EXPECT_THAT(listed, ::testing::UnorderedElementsAre(world, world + "/data/", world + "/data/maps/",
                                                        world + "/forbidden/"));
    for (const auto& line : dav->AccessLog())
        if (line.find(" /dav/") != std::string::npos) {
            EXPECT_THAT(line, EndsWith(" Bearer token-of-the-login")) << line;
        }
    // The drives API was asked once, with the same token.
    ASSERT_EQ(cloud.Requests().size(), 1u);
    EXPECT_EQ(cloud.Requests()[0].Header("Authorization"), "Bearer token-of-the-login");
}

TEST_F(ClientFileSyncTest, SecondSyncAsksNoDrivesAndDownloadsOnlyChangedFilesOverKeptConnections)
{
    // Six files give six GETs on the first run, the baseline for the second.
    for (int i = 0; i < 6; ++i)
        test::WriteFile(world / "data" / ("file" + std::to_string(i) + ".mul"), "content " + std::to_string(i));
    Start();
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Requests("GET").size(), 6u);

    test::WriteFile(world / "data" / "file3.mul", "changed");
    // Only file3.mul gets new properties after its content changed, so only it is listed as
    // different.
    dav->SetProperties({"Nebelmoor/data/file3.mul"});
    // before marks the log's length, so secondRun holds only the second run's lines.
    std::size_t before = dav->AccessLog().size();
    ASSERT_TRUE(Sync());

    auto log = dav->AccessLog();
    std::vector<std::string> secondRun(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    std::vector<std::string> gets;
    for (const auto& line : secondRun)
        if (line.starts_with("GET /dav/")) gets.push_back(line);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_THAT(gets[0], StartsWith("GET /dav/spaces/space-7/Nebelmoor/data/file3.mul "));
    EXPECT_EQ(test::ReadFile(target / "data" / "file3.mul"), "changed");
    // The drives request still counts one: the second run uses the space the first run found.
    EXPECT_EQ(cloud.Requests().size(), 1u);

    // The run's requests share connections: fewer client ports than requests.
    std::set<std::string> ports;
    for (const auto& line : secondRun) {
        std::istringstream fields(line);
        std::string method, path, port;
        fields >> method >> path >> port;
        // The third field of an access line is taken as the client's port. For example, 8 lines
        // from 3 distinct ports pass: at least one connection carried several requests.
        ports.insert(port);
    }
    EXPECT_LT(ports.size(), secondRun.size());
}

TEST_F(ClientFileSyncTest, RefusedDownloadsLeaveTheLocalStateAndStayManaged)
{
    test::WriteFile(world / "kept.bin", "cloud version");
    test::WriteFile(world / "absent.bin", "cloud version");
    test::WriteFile(target / "kept.bin", "local version");
    // The GETs of both files fail. kept.bin keeps "local version", absent.bin is never created,
    // and both still get their CURRENTFILE and count as not mirrored, "2 von 2".
    Start({.FailingGets = {"Nebelmoor/kept.bin", "Nebelmoor/absent.bin"}});

    EXPECT_TRUE(Sync());

    EXPECT_THAT(PostsAbout(At("kept.bin")),
                ElementsAre("MESSAGE: " + Different + At("kept.bin"), "CURRENTFILE: " + At("kept.bin")));
    EXPECT_THAT(PostsAbout(At("absent.bin")),
                ElementsAre("MESSAGE: " + Missing + At("absent.bin"), "CURRENTFILE: " + At("absent.bin")));
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"kept.bin", "local version"}}));
    ExpectNotMirroredThenDone(Posts(), "2 von 2");
}

// The connection breaks in the middle of a body: the sync ends with a page text, the previous
// file stays whole and no partial file is left.
TEST_F(ClientFileSyncTest, ConnectionDroppedMidFileEndsTheSyncWithAPageText)
{
    const std::string body = Bytes(512 * 1024, 2);
    // The body stops after 100 KiB of its 512 KiB and the connection drops. GetsFrom makes dav
    // send this file's GET to this server.
    test::LocalHttpServer breaking({{.Path = "/drop.bin", .Body = body, .DropAfter = 100 * 1024}});
    test::WriteFile(world / "drop.bin", body);
    test::WriteFile(target / "drop.bin", "previous");
    Start({.GetsFrom = {"Nebelmoor/drop.bin=" + breaking.Url("/drop.bin")}});

    // Unlike a refused download, a broken body ends the whole run with false and no end text.
    EXPECT_FALSE(Sync());

    auto posts = Posts();
    EXPECT_THAT(posts.back(), StartsWith("MESSAGE: Dateiabgleich abgebrochen: "));
    EXPECT_THAT(posts.back(), HasSubstr("drop.bin"));
    EXPECT_THAT(posts, Not(Contains("MESSAGE: " + SyncDone)));
    // Tree lists every regular file, so a temporary or partial file left in the client folder
    // would show up here.
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"drop.bin", "previous"}}));
}

// Checksums is the raw property text handed to SetProperties. Downloaded says whether each run
// downloads a.txt.
struct ChecksumCase {
    std::string Name;
    std::string Checksums;
    bool Downloaded;
};

// gtest prints the case by its name in failure output instead of its bytes.
void PrintTo(const ChecksumCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ChecksumPropertyTest : public ClientFileSyncTest, public ::testing::WithParamInterface<ChecksumCase> {};

// The local file equals the cloud's; only a digest the pattern reads and finds equal spares the download.
TEST_P(ChecksumPropertyTest, OnlyAReadableEqualDigestSparesTheDownload)
{
    test::WriteFile(world / "a.txt", "same");
    test::WriteFile(target / "a.txt", "same");
    Start();
    // Only a.txt's checksum property is replaced. std::nullopt leaves its listed name unchanged.
    dav->SetProperties({"Nebelmoor/a.txt"}, std::nullopt, GetParam().Checksums);

    // Two runs make a download that is not spared show twice. A readable equal digest gives 0
    // GETs, any other case 2.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(Sync());

    std::size_t downloads = GetParam().Downloaded ? 2 : 0;
    EXPECT_EQ(Requests("GET").size(), downloads);
    EXPECT_EQ(test::ReadFile(target / "a.txt"), "same");
}

// SHA-1 of "same".
const std::string SameSha1 = "ff3390557335ba88d37755e41514beb03bc499ec";

std::string Upper(std::string text)
{
    // The cast through unsigned char keeps std::toupper's argument in range for bytes above 0x7F.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An upper-case SHA1 among other algorithms is read and found equal. Every other case downloads:
// no SHA1, no enclosing tag, a line feed after the digest, one digest of 18000 characters, and
// 3000 one-character SHA1 entries (about 21000 characters) followed by text after the closing tag.
INSTANTIATE_TEST_SUITE_P(
    Properties, ChecksumPropertyTest,
    ::testing::Values(ChecksumCase{"UpperCaseDigest",
                                   "<oc:checksum>MD5:00 SHA1:" + Upper(SameSha1) + " ADLER32:1</oc:checksum>", false},
                      ChecksumCase{"NoSha1", "<oc:checksum>MD5:00</oc:checksum>", true},
                      ChecksumCase{"NotInATag", "SHA1:" + SameSha1, true},
                      ChecksumCase{"LineFeedAfterTheDigest", "<oc:checksum>SHA1:" + SameSha1 + "\n</oc:checksum>",
                                   true},
                      // Read in one pass: the digest is taken whole.
                      ChecksumCase{"LongDigestWithTextAfterTheClosingTag",
                                   "<oc:checksum>SHA1:" + std::string(18000, 'a') + "</oc:checksum>x", true},
                      // More than the engine's match limit allows: a value that cannot be read.
                      ChecksumCase{"ManyDigestsWithTextAfterTheClosingTag",
                                   "<oc:checksum>" +
                                       [] {
                                           std::string entries;
                                           for (int i = 0; i < 3000; ++i)
                                               entries += "SHA1:" + SameSha1.substr(0, 1) + " ";
                                           return entries;
                                       }() +
                                       "</oc:checksum>x",
                                   true}),
    [](const auto& info) { return info.param.Name; });

TEST_F(ClientFileSyncTest, NameLeadingOutsideTheClientFolderIsPassedOver)
{
    test::WriteFile(world / "evil.txt", "evil");
    test::WriteFile(world / "good.txt", "good");
    Start();
    // evil.txt is listed with a name that steps out of the client folder through "..".
    dav->SetProperties({"Nebelmoor/evil.txt"}, "../escaped.txt");

    EXPECT_TRUE(Sync());

    EXPECT_FALSE(fs::exists(base / "escaped.txt"));
    // Tree of base shows only client/good.txt: nothing was written beside the client folder, and
    // evil.txt was not saved under any name.
    EXPECT_EQ(Tree(base.Path()), (std::map<std::string, std::string>{{"client/good.txt", "good"}}));
    // Counted as it is handled: not at all, so the page's progress reaches its end.
    ExpectCountBeforeEveryCurrentFile(Posts(), 1);
    EXPECT_THAT(Posts(), Not(Contains(HasSubstr("escaped"))));
    // One GET: the passed-over entry is not even fetched.
    EXPECT_EQ(Requests("GET").size(), 1u);
}

// One listed item that cannot be placed, read or written beside a good one: the bad one is passed
// over with a page text naming its local path and the reason, the good one is mirrored and the run
// ends normally.
struct BadItemCase {
    // PrintTo and the instantiation's name generator use Name.
    std::string Name;
    // World holds files below the world folder and Local files below the client folder, as
    // relative paths with their contents.
    std::map<std::string, std::string> World{};
    std::map<std::string, std::string> Local{};
    // Makes the local state that plain files cannot (links).
    std::function<void(const fs::path& target)> Prepare{};
    // The oc:name given to the first file of World.
    std::optional<std::string> ListedName{};
    // The bad item's local path below the client folder, and the reason shown.
    std::string Shown;
    std::string Reason;
    // The client folder afterwards, besides good.txt.
    std::map<std::string, std::string> Afterwards{};
};

void PrintTo(const BadItemCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BadItemTest : public ClientFileSyncTest, public ::testing::WithParamInterface<BadItemCase> {};

TEST_P(BadItemTest, IsPassedOverWithAPageTextAndTheMirrorGoesOn)
{
    const BadItemCase& c = GetParam();
    test::WriteFile(world / "good.txt", "good");
    for (const auto& [file, content] : c.World)
        test::WriteFile(world / file, content);
    for (const auto& [file, content] : c.Local)
        test::WriteFile(target / file, content);
    // The client folder exists even when Local is empty, so Prepare can make links in it.
    fs::create_directories(target);
    if (c.Prepare) c.Prepare(target);
    Start();
    // std::map orders keys, so begin() is the alphabetically first World file. A case with
    // ListedName needs a non-empty World.
    if (c.ListedName) dav->SetProperties({"Nebelmoor/" + c.World.begin()->first}, c.ListedName);

    ASSERT_TRUE(Sync());

    const std::string shown = At(c.Shown);
    EXPECT_THAT(Posts(), Contains("MESSAGE: Datei wird übersprungen: '" + shown + "': " + c.Reason));
    EXPECT_THAT(Posts(), Contains("CURRENTFILE: " + shown));
    EXPECT_THAT(PostsAbout(At("good.txt")), Contains("MESSAGE: " + Downloaded + At("good.txt")));
    // The bad item and good.txt are the two listed, and only the bad one is not mirrored.
    ExpectNotMirroredThenDone(Posts(), "1 von 2");
    std::map<std::string, std::string> expected = c.Afterwards;
    expected["good.txt"] = "good";
    EXPECT_EQ(Tree(target), expected);
}

// The name is far above any file system's name limit, and the expected page text shows it whole.
const std::string LongName(10000, 'n');

// A listed "REMOVED" at the top is refused, and the unlisted old.txt still moves into the local
// REMOVED folder. A local folder where a file is listed keeps its content. A local file where a
// folder is listed gives ENOTDIR's text and moves aside as unlisted. A link pointing to itself
// gives ELOOP's text and, unreadable, is left out of Tree.
INSTANTIATE_TEST_SUITE_P(
    Items, BadItemTest,
    ::testing::Values(BadItemCase{.Name = "NameOfTenThousandCharacters",
                                  .World = {{"long.txt", "l"}},
                                  .ListedName = LongName,
                                  .Shown = LongName,
                                  .Reason = "File name too long"},
                      // The top-level "REMOVED" stays the clean-up's folder: an unlisted file still gets there.
                      BadItemCase{.Name = "RemovedAtTheTop",
                                  .World = {{"REMOVED", "not a folder"}},
                                  .Local = {{"old.txt", "old"}},
                                  .Shown = "REMOVED",
                                  .Reason = "Der Name ist dem Ordner der entfernten Dateien vorbehalten",
                                  .Afterwards = {{"REMOVED/old.txt", "old"}}},
                      BadItemCase{.Name = "FolderWhereAFileIsListed",
                                  .World = {{"maps.mul", "m"}},
                                  .Local = {{"maps.mul/mine.txt", "mine"}},
                                  .Shown = "maps.mul",
                                  .Reason = "An ihrer Stelle liegt ein Ordner",
                                  .Afterwards = {{"maps.mul/mine.txt", "mine"}}},
                      // The player's file stands where the cloud has a folder; being unlisted, it moves aside.
                      BadItemCase{.Name = "FileWhereAFolderIsListed",
                                  .World = {{"data/x.mul", "x"}},
                                  .Local = {{"data", "mine"}},
                                  .Shown = "data/x.mul",
                                  .Reason = "Not a directory",
                                  .Afterwards = {{"REMOVED/data", "mine"}}},
                      BadItemCase{.Name = "LocalFileThatCannotBeRead",
                                  .World = {{"loop.txt", "x"}},
                                  .Prepare = [](const fs::path& t) { fs::create_symlink("loop.txt", t / "loop.txt"); },
                                  .Shown = "loop.txt",
                                  .Reason = "Too many levels of symbolic links"}),
    [](const auto& info) { return info.param.Name; });

// Listings that Apache never sends, from the scripted server standing in for the whole cloud.
struct ScriptedItemCase {
    // Entry is inserted as raw XML between the collection's own response and good.txt's.
    std::string Name;
    // The multistatus entry of the bad item.
    std::string Entry;
    std::string Shown;
    std::string Reason;
};

void PrintTo(const ScriptedItemCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ScriptedItemTest : public ClientFileSyncTest, public ::testing::WithParamInterface<ScriptedItemCase> {};

std::string DavEntry(const std::string& href, const std::string& props)
{
    // An empty href leaves out the d:href element entirely, which gives an entry with no address.
    // props is inserted as raw XML.
    return (href.empty() ? "<d:response>" : "<d:response><d:href>" + href + "</d:href>") + "<d:propstat><d:prop>" +
           props + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

TEST_P(ScriptedItemTest, IsPassedOverWithAPageTextAndTheMirrorGoesOn)
{
    const std::string folder = "/dav/spaces/" + SpaceId + "/Nebelmoor";
    const std::string listing =
        R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns">)" +
        DavEntry(folder + "/", "<d:resourcetype><d:collection/></d:resourcetype>") + GetParam().Entry +
        DavEntry(folder + "/good.txt", "<d:resourcetype/>") + "</d:multistatus>";
    // These routes replace cloud's drives-only route. The listing answers the world folder's
    // PROPFIND with 207, and good.txt is served by GET.
    cloud.SetRoutes({{.Path = DrivesPath, .Query = DrivesQuery, .Body = ClientDrive},
                     {.Method = "PROPFIND", .Path = folder, .Status = 207, .Body = listing},
                     {.Path = folder + "/good.txt", .Body = "good"}});
    Settings settings = Settings::FromBuild();
    settings.CloudOrigin = cloud.Origin();
    // The service talks to cloud directly and dav stays null, so Requests(), which reads dav's
    // log, must not be called in this test.
    service = std::make_unique<NextcloudService>(settings);

    ASSERT_TRUE(Sync());

    const std::string shown = At(GetParam().Shown);
    EXPECT_THAT(Posts(), Contains("MESSAGE: Datei wird übersprungen: '" + shown + "': " + GetParam().Reason));
    // The bad entry is counted with good.txt, so the progress count still reaches its end.
    EXPECT_THAT(Posts(), Contains("FILECOUNT: 2"));
    ExpectNotMirroredThenDone(Posts(), "1 von 2");
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"good.txt", "good"}}));
}

// The href carries %00, which makes a name with a NUL inside. The length-taking std::string
// constructor keeps the bytes after the NUL, where a plain literal would stop at it. The second
// entry has only an oc:name and no address.
INSTANTIATE_TEST_SUITE_P(
    Items, ScriptedItemTest,
    ::testing::Values(
        // Never saved cut short at the NUL, as "a".
        ScriptedItemCase{"NulInTheName",
                         DavEntry("/dav/spaces/" + SpaceId + "/Nebelmoor/a%00b.txt", "<d:resourcetype/>"),
                         std::string("a\0b.txt", 7), "Der Name enthält ein Nullzeichen"},
        ScriptedItemCase{"NameWithoutAddress", DavEntry("", "<oc:name>nohref.txt</oc:name><d:resourcetype/>"),
                         "nohref.txt", "Die Cloud nennt keine Adresse der Datei"}),
    [](const auto& info) { return info.param.Name; });

// A name as long as the file system allows is downloaded: the temporary file's name is short.
TEST_F(ClientFileSyncTest, NamesUpToTheFileSystemsLimitAreDownloaded)
{
    // 246 + 4 = 250 characters, just under the 255-byte name limit of common Linux file systems. A
    // temporary name built from it with more characters would not fit.
    const std::string name = std::string(246, 'x') + ".mul";
    test::WriteFile(world / name, "long");
    Start();

    ASSERT_TRUE(Sync());

    EXPECT_THAT(PostsAbout(At(name)), ElementsAre("MESSAGE: " + Missing + At(name), "MESSAGE: " + Downloaded + At(name),
                                                  "CURRENTFILE: " + At(name)));
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{name, "long"}}));
}

// Downloads that an ended process left behind go; they never reach "REMOVED".
TEST_F(ClientFileSyncTest, LeftoverDownloadsAreRemovedNotMoved)
{
    test::WriteFile(world / "a.mul", "a");
    test::WriteFile(world / "data" / "b.mul", "b");
    // These leftovers lie in the client folder's top and in data. The expected tree has neither,
    // while the unlisted data/old.mul still moves to REMOVED.
    test::WriteFile(target / ".nmdownload-k3v9x0qa.part", "cut short");
    test::WriteFile(target / "data" / ".nmdownload-0000zzzz.part", "cut short");
    test::WriteFile(target / "data" / "old.mul", "old");
    Start();

    ASSERT_TRUE(Sync());

    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{
                                {"a.mul", "a"}, {"data/b.mul", "b"}, {"REMOVED/data/old.mul", "old"}}));
    // Removing them posts nothing, not even a move text.
    EXPECT_THAT(Posts(), Not(Contains(HasSubstr(".nmdownload-"))));
}

// Symbolic links in the client folder: what lies behind a link to a folder is the player's and never
// moved (downloads still go through the link), and a link in a listed folder stays where it is.
struct LinkCase {
    std::string Name;
    // World files go below the world folder, as in the other parameter structs.
    std::map<std::string, std::string> World;
    // Files of the client folder, and of the folder "outside" beside it.
    std::map<std::string, std::string> Local{};
    std::map<std::string, std::string> Outside{};
    // Links in the client folder and what they point to, as written.
    std::map<std::string, std::string> Links;
    // Every file below the client folder's parent afterwards (links to files read through).
    std::map<std::string, std::string> Afterwards;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LinkTest : public ClientFileSyncTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, NothingIsMovedThroughALinkNorTheLinkItself)
{
    const LinkCase& c = GetParam();
    for (const auto& [file, content] : c.World)
        test::WriteFile(world / file, content);
    for (const auto& [file, content] : c.Local)
        test::WriteFile(target / file, content);
    for (const auto& [file, content] : c.Outside)
        test::WriteFile(base / "outside" / file, content);
    for (const auto& [link, to] : c.Links) {
        // A link may sit in a folder that does not exist yet, as "data/gone.mul" does.
        fs::create_directories((target / link).parent_path());
        // The target is stored as written, so a relative one resolves from the link's folder. For
        // example, "data/mine.mul" -> "../../outside/mine.mul" reaches base/outside.
        fs::create_symlink(to, target / link);
    }
    Start();

    ASSERT_TRUE(Sync());

    EXPECT_THAT(Posts(), Not(Contains(StartsWith("MESSAGE: Datei wird übersprungen: "))));
    EXPECT_THAT(Posts(), Not(Contains(StartsWith("MESSAGE: " + Moving))));
    EXPECT_EQ(Posts().back(), "MESSAGE: " + SyncDone);
    // recursive_directory_iterator does not enter links to folders by default. So files behind a
    // folder link show once under "outside/", while a link to a file is read through as a regular
    // file of the client folder.
    EXPECT_EQ(Tree(base.Path()), c.Afterwards);
    for (const auto& [link, to] : c.Links) {
        EXPECT_TRUE(fs::is_symlink(target / link)) << link;
        EXPECT_EQ(fs::read_symlink(target / link), to) << link;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(LinkCase{.Name = "ListedFolderIsALink",
                               .World = {{"data/x.mul", "x"}},
                               .Local = {{"REMOVED/data/mine.txt", "moved earlier"}},
                               .Outside = {{"mine.txt", "mine"}},
                               .Links = {{"data", "../outside"}},
                               .Afterwards = {{"client/REMOVED/data/mine.txt", "moved earlier"},
                                              {"outside/mine.txt", "mine"},
                                              {"outside/x.mul", "x"}}},
                      LinkCase{.Name = "LinkAboveTheListedFolder",
                               .World = {{"data/maps/x.mul", "x"}},
                               .Outside = {{"maps/mine.txt", "mine"}},
                               .Links = {{"data", "../outside"}},
                               .Afterwards = {{"outside/maps/mine.txt", "mine"}, {"outside/maps/x.mul", "x"}}},
                      LinkCase{.Name = "DanglingLinkInAListedFolder",
                               .World = {{"data/x.mul", "x"}},
                               .Links = {{"data/gone.mul", "nowhere.mul"}},
                               .Afterwards = {{"client/data/x.mul", "x"}}},
                      LinkCase{.Name = "LinkToAFileInAListedFolder",
                               .World = {{"data/x.mul", "x"}},
                               .Outside = {{"mine.mul", "mine"}},
                               .Links = {{"data/mine.mul", "../../outside/mine.mul"}},
                               .Afterwards = {{"client/data/x.mul", "x"},
                                              {"client/data/mine.mul", "mine"},
                                              {"outside/mine.mul", "mine"}}}),
    [](const auto& info) { return info.param.Name; });

// On a file system that ignores letter case, a local file whose name differs from the cloud's only
// in letter case is the listed file: compared, not downloaded, and never moved aside.
TEST_F(ClientFileSyncTest, OnACaseIgnoringFileSystemNamesInOtherCaseAreTheListedFiles)
{
    test::CaseIgnoringVolume volume;
    // Without a mountable case-ignoring file system the test is skipped, not failed.
    if (!volume.Failure().empty()) GTEST_SKIP() << "no case-ignoring file system to mount: " << volume.Failure();
    // The change comes before any file is written or At() is used, so every local path below lies
    // on the volume.
    target = volume.Path() / "client";
    test::WriteFile(world / "Read Me.txt", "read me");
    test::WriteFile(world / "Data" / "Map.mul", "map");
    test::WriteFile(world / "Data" / "M\xC3\xBChle.mul", "mill");
    test::WriteFile(world / "Maps" / "Map0.mul", "map 0");
    test::WriteFile(target / "read me.TXT", "read me");
    test::WriteFile(target / "Data" / "map.MUL", "map");
    test::WriteFile(target / "Data" / "M\xC3\x9CHLE.MUL", "mill");
    test::WriteFile(target / "Data" / "stale.mul", "stale");
    test::WriteFile(target / "maps" / "MAP0.MUL", "map 0");
    Start();

    ASSERT_TRUE(Sync());

    // No GET: each local file, though spelled in another case, is the listed file and compares
    // equal.
    EXPECT_THAT(Requests("GET"), IsEmpty());
    // The local spellings stay as they were. stale.mul, listed by no folder, moves into REMOVED
    // under the local folder's spelling "Data".
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"read me.TXT", "read me"},
                                                                {"Data/map.MUL", "map"},
                                                                {"Data/M\xC3\x9CHLE.MUL", "mill"},
                                                                {"maps/MAP0.MUL", "map 0"},
                                                                {"REMOVED/Data/stale.mul", "stale"}}));
}

// Two listed folders whose names differ only in letter case are one folder there: a file listed in
// either is managed, on every run; what neither lists still moves aside.
TEST_F(ClientFileSyncTest, OnACaseIgnoringFileSystemTwoSpellingsOfAFolderAreCleanedAsOne)
{
    test::CaseIgnoringVolume volume;
    if (!volume.Failure().empty()) GTEST_SKIP() << "no case-ignoring file system to mount: " << volume.Failure();
    target = volume.Path() / "client";
    test::WriteFile(world / "Data" / "x.mul", "x");
    test::WriteFile(world / "data" / "y.mul", "y");
    test::WriteFile(world / "Data" / "Maps" / "m.mul", "m");
    test::WriteFile(world / "data" / "maps" / "n.mul", "n");
    test::WriteFile(target / "Data" / "stale.mul", "stale");
    test::WriteFile(target / "Data" / "Maps" / "old.mul", "old");
    Start();

    // Two runs show that the merged folder stays managed on a run that downloads nothing.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(Sync());

    // Four GETs over both runs: each file once. The second run neither downloads nor moves any of
    // them.
    EXPECT_EQ(Requests("GET").size(), 4u);
    // Files listed under data and data/maps land in the existing local spellings Data and
    // Data/Maps.
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"Data/x.mul", "x"},
                                                                {"Data/y.mul", "y"},
                                                                {"Data/Maps/m.mul", "m"},
                                                                {"Data/Maps/n.mul", "n"},
                                                                {"REMOVED/Data/stale.mul", "stale"},
                                                                {"REMOVED/Data/Maps/old.mul", "old"}}));
}

// On a full disk the files that need writing are passed over, counted at the end, and the player's
// copies stay as they were; once there is space again the next run mirrors them.
TEST_F(ClientFileSyncTest, OnAFullDiskTheFilesNotWrittenAreCountedAndTheNextRunMirrorsThem)
{
    test::SmallTmpfs disk;
    // Without the small tmpfs the test is skipped.
    if (!disk.Failure().empty()) GTEST_SKIP() << disk.Failure();
    target = disk / "client";
    test::WriteFile(world / "new.mul", "new");
    test::WriteFile(world / "changed.mul", "changed in the cloud");
    test::WriteFile(world / "same.mul", "same");
    test::WriteFile(target / "changed.mul", "previous");
    test::WriteFile(target / "same.mul", "same");
    Start();
    // The disk is filled after the setup's files are written, so only the sync's own writes meet
    // the full disk.
    disk.Fill();

    ASSERT_TRUE(Sync());

    // new.mul and changed.mul need writing. same.mul compares equal and needs none, which gives "2
    // von 3".
    for (const std::string name : {"new.mul", "changed.mul"})
        EXPECT_THAT(Posts(), Contains("MESSAGE: Datei wird übersprungen: '" + At(name) + "': No space left on device"));
    ExpectNotMirroredThenDone(Posts(), "2 von 3");
    const std::map<std::string, std::string> before{{"changed.mul", "previous"}, {"same.mul", "same"}};
    EXPECT_EQ(Tree(target), before);

    disk.Free();
    // Posts() still holds the first run's posts, so the second run's posts begin at this index.
    const auto firstRun = static_cast<std::ptrdiff_t>(Posts().size());
    ASSERT_TRUE(Sync());

    auto posts = Posts();
    EXPECT_THAT(std::vector(posts.begin() + firstRun, posts.end()),
                Not(Contains(StartsWith("MESSAGE: Nicht abgeglichen: "))));
    EXPECT_EQ(posts.back(), "MESSAGE: " + SyncDone);
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{
                                {"new.mul", "new"}, {"changed.mul", "changed in the cloud"}, {"same.mul", "same"}}));
}

// A new file gets the mode that creating it gives under the umask; a replaced file keeps its own.
TEST_F(ClientFileSyncTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode)
{
    test::WriteFile(world / "new.mul", "new");
    test::WriteFile(world / "tool.sh", "new tool");
    test::WriteFile(target / "tool.sh", "old tool");
    fs::permissions(target / "tool.sh", fs::perms(0751));
    Start();
    // The old umask is restored before the ASSERT below, because a failing ASSERT returns at once
    // and would leave the process with 027.
    const mode_t previous = umask(027);

    const bool synced = Sync();
    umask(previous);

    ASSERT_TRUE(synced);
    EXPECT_EQ(test::ReadFile(target / "tool.sh"), "new tool");
    // The replaced file keeps its 0751 instead of the mode a new file would get.
    EXPECT_EQ(fs::status(target / "tool.sh").permissions(), fs::perms(0751));
    // A new file gets 0666 & ~027 = 0640.
    EXPECT_EQ(fs::status(target / "new.mul").permissions(), fs::perms(0640));
}

TEST_F(ClientFileSyncTest, SpaceWithoutTheWorldFolderCountsNoFilesAndMovesNothing)
{
    test::WriteFile(space / "Elsewhere" / "x.txt", "x");
    test::WriteFile(target / "mine.txt", "mine");
    Start();

    EXPECT_TRUE(Sync());

    // Exactly three posts: with no world folder there is nothing to count, download or move.
    EXPECT_THAT(Posts(), ElementsAre("MESSAGE: " + SyncStart, "FILECOUNT: 0", "MESSAGE: " + SyncDone));
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
}

struct DrivesCase {
    std::string Name;
    test::HttpRoute Answer;
    std::string Text; // "{origin}" stands for the cloud's origin
};

void PrintTo(const DrivesCase& c, std::ostream* os)
{
    *os << c.Name;
}

class DrivesAnswerTest : public ClientFileSyncTest, public ::testing::WithParamInterface<DrivesCase> {};

TEST_P(DrivesAnswerTest, WithoutTheSpaceTheSyncEndsAfterOneText)
{
    test::HttpRoute answer = GetParam().Answer;
    // Whatever the case gives, the answer is routed at the drives path.
    answer.Path = DrivesPath;
    // The routes are replaced before Start, so dav forwards the drives request to this answer.
    cloud.SetRoutes({answer});
    Start();

    EXPECT_TRUE(Sync());

    std::string text = GetParam().Text;
    // The 8 characters of "{origin}" are replaced by dav's origin, the address the service asked.
    if (auto at = text.find("{origin}"); at != std::string::npos) text.replace(at, 8, dav->Origin());
    EXPECT_THAT(Posts(), ElementsAre("MESSAGE: " + SyncStart, "MESSAGE: " + text));
    // No PROPFIND: without a space there is nothing to list.
    EXPECT_THAT(Requests("PROPFIND"), IsEmpty());
}

// A 500 answer gives a text naming the request and its reason. A body without "value" lists no
// spaces. When neither of the names differing from "+client" in case yields the space, the text
// lists them, and an entry without a name (null here) appears as ''.
INSTANTIATE_TEST_SUITE_P(
    Drives, DrivesAnswerTest,
    ::testing::Values(
        DrivesCase{"Status500",
                   {.Status = 500},
                   "Die Spaces der Cloud konnten nicht abgefragt werden: GET '{origin}" + DrivesPath + "?" +
                       DrivesQuery + "' - 'Internal Server Error'"},
        DrivesCase{"NoValue",
                   {.Body = "{}"},
                   "Der Space '+client' wurde nicht gefunden - verfügbar sind ''. Bitte den Serverbetreiber "
                   "informieren!"},
        DrivesCase{"FirstMatchWithoutId",
                   {.Body = Drives(R"([{"name":"+CLIENT"},{"name":"+Client","id":"x"},null])")},
                   "Der Space '+client' wurde nicht gefunden - verfügbar sind '+CLIENT', '+Client', ''. Bitte den "
                   "Serverbetreiber informieren!"}),
    [](const auto& info) { return info.param.Name; });

// The whole cloud from the scripted server: drives, listings and files as the tests write them.
class ScriptedCloudSyncTest : public ClientFileSyncTest {
protected:
    // In these tests world is the DAV path of the world folder and hides the fixture's local world
    // folder.
    const std::string world = "/dav/spaces/" + SpaceId + "/Nebelmoor";

    struct Entry {
        std::string Href;
        bool Collection = false;
    };

    // A PROPFIND of `path` answered with the collection itself, then the entries; no properties but
    // the resource type, so names come from the addresses.
    static test::HttpRoute Listing(const std::string& path, const std::vector<Entry>& entries, double delay = 0)
    {
        // Without an oc:name in the listing, the service has to take each name from the address.
        std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)";
        auto add = [&](const std::string& href, bool collection) {
            xml += "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
                   (collection ? "<d:collection/>" : "") +
                   "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        };
        // A multistatus starts with the collection itself, then its members.
        add(path, true);
        for (const auto& entry : entries)
            add(entry.Href, entry.Collection);
        xml += "</d:multistatus>";
        // DelaySeconds holds back the answer, which the slow-listing test uses.
        return {.Method = "PROPFIND", .Path = path, .Status = 207, .Body = xml, .DelaySeconds = delay};
    }

    static test::HttpRoute File(const std::string& path, const std::string& body)
    {
        return {.Method = "GET", .Path = path, .Body = body};
    }

    void StartScripted(std::vector<test::HttpRoute> routes)
    {
        // The drives route is added last, and SetRoutes replaces all routes, so each test gives
        // its whole cloud here.
        routes.push_back({.Path = DrivesPath, .Query = DrivesQuery, .Body = ClientDrive});
        cloud.SetRoutes(routes);
        Settings settings = Settings::FromBuild();
        settings.CloudOrigin = cloud.Origin();
        service = std::make_unique<NextcloudService>(settings);
        NextcloudServiceTestAccess::LogIn(*service, "token-of-the-login");
    }

    // The sync started on a thread of its own.
    std::future<bool> StartSync()
    {
        // A future from std::async with launch::async blocks in its destructor until the thread
        // ends, so a test cannot leave while its sync still runs.
        return std::async(std::launch::async, [this] { return Sync(); });
    }

    // True when the sync ended within the limit; otherwise every request gets 404 from then on, which
    // ends any walk, and the result is false.
    bool Ended(std::future<bool>& sync, std::chrono::seconds limit = 60s)
    {
        if (sync.wait_for(limit) == std::future_status::ready) return true;
        // With no routes every request gets 404, which ends any walk, and wait() then lets the
        // thread finish before false is returned.
        cloud.SetRoutes({});
        sync.wait();
        return false;
    }

    // Runs the sync, expecting it to end normally within a minute; gives what it wrote to standard
    // error.
    std::string SyncToItsEnd()
    {
        ::testing::internal::CaptureStderr();
        std::future<bool> sync = StartSync();
        bool ended = Ended(sync);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended) << "the sync did not end within a minute";
        // get() follows Ended, so the future is ready and get() does not block.
        EXPECT_TRUE(sync.get());
        return errors;
    }

    std::vector<std::string> Listed()
    {
        std::vector<std::string> targets;
        for (const auto& request : cloud.Requests())
            if (request.Method == "PROPFIND") targets.push_back(request.Target);
        return targets;
    }
};

TEST_F(ScriptedCloudSyncTest, ASlowListingDoesNotHoldBackTheFilesListedBeforeIt)
{
    // The listing of slow/ is held back 5 seconds.
    StartScripted({Listing(world, {{world + "/slow/", true}, {world + "/a.txt"}}),
                   Listing(world + "/slow/", {{world + "/slow/b.txt"}}, 5), File(world + "/a.txt", "a"),
                   File(world + "/slow/b.txt", "b")});

    std::future<bool> sync = StartSync();
    bool saved = false;
    // The polling lasts 4 seconds, every 20 ms, less than the 5-second delay, so a.txt must be
    // saved while slow/ is still being listed.
    for (auto until = std::chrono::steady_clock::now() + 4s; !saved && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        saved = fs::exists(target / "a.txt") && test::ReadFile(target / "a.txt") == "a";
    EXPECT_TRUE(saved) << "a.txt was not saved while the listing of slow/ was held back";
    // A zero wait reports timeout while the sync is still running, after a.txt was already saved.
    EXPECT_EQ(sync.wait_for(0s), std::future_status::timeout);
    ASSERT_TRUE(Ended(sync));
    EXPECT_TRUE(sync.get());

    ExpectCountBeforeEveryCurrentFile(Posts(), 2);
    EXPECT_EQ(Posts().back(), "MESSAGE: " + SyncDone);
    EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"a.txt", "a"}, {"slow/b.txt", "b"}}));
}

// The world's folder lists itself, its parent and a differently escaped form of itself; its
// sub-folder lists the world's folder, itself, and a folder that the world's folder lists as well.
TEST_F(ScriptedCloudSyncTest, EachCollectionIsListedOnceAndOnlyBelowTheOneListingIt)
{
    const std::string space = "/dav/spaces/" + SpaceId;
    // The world folder lists itself with a slash, a percent-escaped form of itself, its parent,
    // sub, sub/deep and a.txt.
    StartScripted({Listing(world, {{world + "/", true},
                                   {space + "/%4Eebelmoor/", true},
                                   {space + "/", true},
                                   {world + "/sub/", true},
                                   {world + "/sub/deep/", true},
                                   {world + "/a.txt"}}),
                   Listing(world + "/sub/", {{world + "/", true},
                                             {world + "/sub/./", true},
                                             {world + "/sub/x/../", true},
                                             {world + "/sub/deep/", true},
                                             {world + "/sub/b.txt"}}),
                   Listing(world + "/sub/deep/", {{world + "/sub/deep/c.txt"}}), File(world + "/a.txt", "a"),
                   File(world + "/sub/b.txt", "b"), File(world + "/sub/deep/c.txt", "c")});

    SyncToItsEnd();

    // Each collection is asked exactly once, and the parent and the aliases never.
    EXPECT_THAT(Listed(), ::testing::UnorderedElementsAre(world, world + "/sub/", world + "/sub/deep/"));
    EXPECT_EQ(Posts().back(), "MESSAGE: " + SyncDone);
    ExpectCountBeforeEveryCurrentFile(Posts(), 3);
    // The world's folder named the deep folder first.
    EXPECT_EQ(Tree(target),
              (std::map<std::string, std::string>{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"deep/c.txt", "c"}}));
}

// Every level lists a file and one more level, 70 levels deep.
TEST_F(ScriptedCloudSyncTest, AnEverDeeperTreeIsListedSixtyFourLevelsDown)
{
    std::vector<test::HttpRoute> routes;
    std::string path = world;
    for (int level = 0; level < 70; ++level) {
        // Level 0 is asked without a trailing slash, as the service asks the world folder, but its
        // members lie below world + "/". Each f.txt holds its level's number.
        std::string below = level == 0 ? world + "/" : path;
        routes.push_back(Listing(path, {{below + "f.txt"}, {below + "d/", true}}));
        routes.push_back(File(below + "f.txt", std::to_string(level)));
        path = below + "d/";
    }
    StartScripted(routes);

    std::string errors = SyncToItsEnd();

    // Levels 0 to 64 are listed: 65 listings.
    EXPECT_EQ(Listed().size(), 65u);
    // After the loop path is world + "/" followed by "d/" 70 times. Cutting 10 characters drops
    // five "d/", which leaves the level-65 folder, the first one not listed.
    EXPECT_THAT(errors, HasSubstr("'" + path.substr(0, path.size() - 5 * 2) + "' liegt tiefer als 64 Ebenen"));
    EXPECT_EQ(Posts().back(), "MESSAGE: " + SyncDone);
    ExpectCountBeforeEveryCurrentFile(Posts(), 65);
    fs::path deepest = target;
    // Level 64's folder is 64 "d" steps below the client folder, and its f.txt holds "64".
    for (int level = 0; level < 64; ++level)
        deepest /= "d";
    EXPECT_EQ(test::ReadFile(deepest / "f.txt"), "64");
    EXPECT_FALSE(fs::exists(deepest / "d"));
}

// Addresses of another server, absolute, scheme-relative and a folder: the token goes nowhere but
// to the cloud and nothing of that server is saved. A file listed there is passed over as one
// without address: counted, and the player's copy kept.
TEST_F(ScriptedCloudSyncTest, ResourcesOutsideTheCloudsOriginArePassedOver)
{
    // The other server answers any method, so any request reaching it, even with the token, would
    // show in its log.
    test::LocalHttpServer other({{.Method = "*", .Path = "/x.txt", .Body = "stolen"},
                                 {.Method = "*", .Path = "/y.txt", .Body = "stolen"},
                                 Listing("/dir/", {{"/dir/z.txt"}}),
                                 {.Method = "*", .Path = "/dir/z.txt", .Body = "stolen"}});
    const std::string authority = other.Origin().substr(std::string("http://").size());
    // The player's copy of x.txt has to stay "mine".
    test::WriteFile(target / "x.txt", "mine");
    StartScripted({Listing(world, {{"http://" + authority + "/x.txt"},
                                   {"//" + authority + "/y.txt"},
                                   {"http://" + authority + "/dir/", true},
                                   {world + "/good.txt"}}),
                   File(world + "/good.txt", "good")});

    std::string errors = SyncToItsEnd();

    // Not one request reached the other server: neither listing, file nor token.
    EXPECT_THAT(other.Requests(), IsEmpty());
    EXPECT_EQ(Tree(base.Path()),
              (std::map<std::string, std::string>{{"client/good.txt", "good"}, {"client/x.txt", "mine"}}));
    auto posts = Posts();
    // x.txt, y.txt and good.txt are counted. The folder on the other server is not listed, so it
    // adds nothing.
    ExpectCountBeforeEveryCurrentFile(posts, 3);
    for (const std::string name : {"x.txt", "y.txt"}) {
        EXPECT_THAT(posts, Contains("MESSAGE: Datei wird übersprungen: '" + At(name) +
                                    "': Die Cloud nennt eine Adresse auf einem anderen Server"));
        EXPECT_THAT(PostsAbout(At(name)), ElementsAre("CURRENTFILE: " + At(name)));
    }
    ExpectNotMirroredThenDone(posts, "2 von 3");
    // Standard error names each of the three foreign addresses, the folder included.
    for (const std::string address : {"/x.txt", "/y.txt", "/dir/"})
        EXPECT_THAT(errors, HasSubstr("Adresse '" + other.Origin() + address + "' liegt außerhalb der Cloud"));
}

} // namespace
} // namespace nm
