// The hidden download folders of archives: leftovers of a killed process go, everything else stays.
#include "Service/ArchiveDownload.hpp"
#include "LocalHttpServer.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iterator>
#include <sys/file.h>

namespace nm {
namespace {

using test::WriteFile;
namespace fs = std::filesystem;

// Only what remains shows the rule. The folders ".download-Ab12yZ" and ".download-q9W3e5" go, the
// second one empty. A file of such a name stays, and so do names with a longer or shorter suffix
// and a name without the leading dot.
TEST(ArchiveDownloadTest, RemovesTheDownloadFoldersOfAKilledProcessAndNothingElse)
{
    test::TempDir folder;
    WriteFile(folder / ".download-Ab12yZ" / "archive.zip", "cut short");
    fs::create_directories(folder / ".download-q9W3e5");
    WriteFile(folder / ".download-FILE00", "a file of that name");
    WriteFile(folder / ".download-long-name" / "mine", "mine");
    WriteFile(folder / ".download-abc" / "mine", "mine");
    WriteFile(folder / "download-Ab12yZ" / "mine", "mine");
    WriteFile(folder / "keep.txt", "mine");
    // The folder of a download still running, here or in another launcher, is locked.
    fs::create_directories(folder / ".download-Active");
    // The descriptor holds the exclusive flock until the test ends, so ".download-Active" is
    // locked while the ArchiveDownload below cleans the folder, and the test expects it kept.
    const FileDescriptor running(open((folder / ".download-Active").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(flock(running.Get(), LOCK_EX), 0);

    test::LocalHttpServer server({test::HttpRoute{.Path = "/archive.zip", .Body = "archive"}});
    HttpClient client(std::make_unique<HttpClientHandler>());
    {
        // The scope ends the archive before the checks, so its own download folder has to be gone
        // by the time the folder's entries are counted.
        const ArchiveDownload archive(client, server.Url("/archive.zip"), folder.Path(), {});
        EXPECT_EQ(test::ReadFile(archive.File()), "archive");
    }

    EXPECT_FALSE(fs::exists(folder / ".download-Ab12yZ"));
    EXPECT_FALSE(fs::exists(folder / ".download-q9W3e5"));
    for (const char* kept :
         {".download-Active", ".download-abc/mine", ".download-long-name/mine", "download-Ab12yZ/mine", "keep.txt"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    EXPECT_EQ(test::ReadFile(folder / ".download-FILE00"), "a file of that name");
    // Six entries are expected: .download-Active, .download-FILE00, .download-long-name,
    // .download-abc, download-Ab12yZ and keep.txt. A seventh would be the archive's own folder,
    // left after its end.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 6)
        << "the download's own folder stayed";
}

} // namespace
} // namespace nm
