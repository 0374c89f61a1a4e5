// The streamed download into a file and the archive download built on it, against the local server.
#include "Service/FileDownload.hpp"

#include "LocalHttpServer.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Service/ArchiveDownload.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace nm {
namespace {

using namespace std::chrono_literals;
using test::HttpRoute;
using test::LocalHttpServer;
using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Builds a 300000-byte body whose bytes run 0, 1, ..., 250 and then start over, so the content is
// not one repeated byte and a misordered chunk would change both the file and its digest.
std::string Payload()
{
    std::string payload;
    for (int i = 0; i < 300000; ++i)
        payload += static_cast<char>(i % 251);
    return payload;
}

// A folder with an old file at the target; the client's time limit is short.
class FileDownloadTest : public ::testing::Test {
protected:
    // Every test starts with "old" at the target, so a refused or failed download can be seen to
    // have left the earlier content in place.
    void SetUp() override { WriteFile(target_, "old"); }

    // The names in the folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.Path()))
            names.push_back(entry.path().filename().string());
        // Sorted because directory_iterator yields entries in no set order, while ElementsAre
        // compares element by element.
        std::sort(names.begin(), names.end());
        return names;
    }

    FileDownloadResult Download(const LocalHttpServer& server, const std::string& path,
                                std::optional<DigestAlgorithm> digest = std::nullopt, std::stop_token stop = {})
    {
        // With the defaults, no digest is computed and the default stop token can never be
        // stopped.
        return DownloadToFile(client_, HttpRequest{.Uri = server.Url(path)}, target_, std::move(stop), digest);
    }

    HttpClient client_{std::make_unique<HttpClientHandler>(), HttpClientOptions{.Timeout = 1s}};
    test::TempDir folder_;
    // Declared after folder_, so folder_ is already built when this path is formed from it;
    // putting this member first would read an unconstructed folder.
    fs::path target_ = folder_ / "file.bin";
};

TEST_F(FileDownloadTest, ABodyThatArrivesWholeReplacesTheTargetWithItsDigest)
{
    const std::string payload = Payload();
    // Sent in 65536-byte chunks, so the 300000-byte body arrives in five pieces: four full ones
    // and a last one of 300000 - 262144 = 37856 bytes.
    LocalHttpServer server({HttpRoute{.Path = "/file", .Body = payload, .ChunkSize = 65536}});

    const FileDownloadResult result = Download(server, "/file", DigestAlgorithm::Sha1);

    EXPECT_TRUE(result.Saved);
    EXPECT_EQ(result.StatusCode, 200);
    EXPECT_EQ(result.RequestUri, server.Url("/file"));
    EXPECT_EQ(result.DigestHex, DigestHex(DigestAlgorithm::Sha1, payload));
    EXPECT_EQ(ReadFile(target_), payload);
    // Only the target remains, so the temporary file used while writing does not outlive a
    // success.
    EXPECT_THAT(Names(), ElementsAre("file.bin"));
}

TEST_F(FileDownloadTest, AnErrorStatusWritesNothing)
{
    LocalHttpServer server({HttpRoute{.Path = "/gone", .Status = 404, .Body = "not here"}});

    const FileDownloadResult result = Download(server, "/gone", DigestAlgorithm::Sha1);

    EXPECT_FALSE(result.Saved);
    EXPECT_EQ(result.StatusCode, 404);
    EXPECT_EQ(result.ReasonPhrase, "Not Found");
    // Nothing was saved, so no digest is reported.
    EXPECT_FALSE(result.DigestHex);
    // The error body "not here" is not written, and the target keeps its old content.
    EXPECT_EQ(ReadFile(target_), "old");
    EXPECT_THAT(Names(), ElementsAre("file.bin"));
}

// Failures part-way through the body leave the old target and no temporary file behind.
struct BrokenCase {
    const char* Label;
    HttpRoute Route;
};

// Lets gtest print a case by its label instead of dumping the bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.Label;
}

class BrokenBody : public FileDownloadTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenBody, LeavesTheOldTargetAndNoTemporaryFile)
{
    LocalHttpServer server({GetParam().Route});

    try {
        Download(server, GetParam().Route.Path);
        FAIL() << "downloaded";
    } catch (const TimeoutError& e) {
        // Each catch checks that the kind of error matches the case: a Stalled case must end in a
        // TimeoutError and a Dropped case in an HttpRequestError.
        EXPECT_STREQ(GetParam().Label, "Stalled") << e.what();
    } catch (const HttpRequestError& e) {
        EXPECT_STREQ(GetParam().Label, "Dropped") << e.what();
    }
    EXPECT_EQ(ReadFile(target_), "old");
    EXPECT_THAT(Names(), ElementsAre("file.bin"));
}

// Dropped cuts the connection after 100000 of the 300000 bytes. The last argument names each
// instantiated test after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBody,
    ::testing::Values(BrokenCase{"Dropped", HttpRoute{.Path = "/dropped", .Body = Payload(), .DropAfter = 100000}},
                      // Half the body, then three seconds without a byte against a limit of one.
                      BrokenCase{"Stalled", HttpRoute{.Path = "/stalled",
                                                      .Body = std::string(200000, 's'),
                                                      .ChunkSize = 100000,
                                                      .ChunkIntervalSeconds = 3}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(FileDownloadTest, ACancellationEndsTheDownloadAndLeavesNothing)
{
    LocalHttpServer server(
        {HttpRoute{.Path = "/slow", .Body = std::string(50, 'x'), .ChunkSize = 1, .ChunkIntervalSeconds = 0.2}});
    std::stop_source stop;
    auto pending =
        std::async(std::launch::async, [&] { return Download(server, "/slow", std::nullopt, stop.get_token()); });
    // Polls until a second entry beside file.bin shows that the temporary file exists, so the stop
    // lands mid-body. Fifty one-byte chunks 0.2 s apart would take about ten seconds in all.
    while (Names().size() < 2) // the temporary file has appeared
        std::this_thread::sleep_for(10ms);
    stop.request_stop();
    // The three-second bound makes an ignored stop fail the test instead of letting it run the
    // full ten seconds.
    ASSERT_EQ(pending.wait_for(3s), std::future_status::ready);
    EXPECT_THROW(pending.get(), OperationCanceled);
    EXPECT_EQ(ReadFile(target_), "old");
    EXPECT_THAT(Names(), ElementsAre("file.bin"));
}

TEST_F(FileDownloadTest, AnArchiveDownloadLivesInAHiddenFolderThatGoesWithIt)
{
    const std::string payload = Payload();
    LocalHttpServer server({HttpRoute{.Path = "/archive.zip", .Body = payload},
                            HttpRoute{.Path = "/missing.zip", .Status = 404, .Body = "no"}});
    // Neither level exists yet; the archive download has to create them.
    const fs::path folder = folder_ / "new" / "folder";
    {
        const ArchiveDownload archive(client_, server.Url("/archive.zip"), folder, {}, DigestAlgorithm::Sha256);
        EXPECT_EQ(ReadFile(archive.File()), payload);
        // The file lies in a folder of its own directly inside the given folder.
        EXPECT_EQ(archive.File().parent_path().parent_path(), folder);
        EXPECT_EQ(archive.DigestHex(), DigestHex(DigestAlgorithm::Sha256, payload));
    }
    // Leaving the scope destroys the archive, which takes that inner folder and its file with it
    // but keeps the given folder.
    EXPECT_TRUE(fs::is_empty(folder));

    try {
        // A 404 makes the constructor throw; the message carries the status and reason, and no
        // folder or file is left behind.
        ArchiveDownload(client_, server.Url("/missing.zip"), folder, {});
        FAIL() << "downloaded";
    } catch (const HttpRequestError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("404 (Not Found)"));
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
} // namespace nm
