#include "Service/ArchiveDownload.hpp"

#include "Platform/Http/HttpClient.hpp"
#include "Service/FileDownload.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <system_error>
#include <vector>

namespace nm {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view FolderPrefix = ".download-";

// The names mkdtemp makes of the folder's pattern: the prefix and six letters or digits.
bool IsDownloadFolderName(std::string_view name)
{
    return name.size() == FolderPrefix.size() + 6 && name.starts_with(FolderPrefix) &&
           std::all_of(name.begin() + FolderPrefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The folder opened and locked; an invalid descriptor when it cannot be opened or another holds the lock.
FileDescriptor LockFolder(const fs::path& folder)
{
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Valid() && flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return FileDescriptor(-1);
    return fd;
}

// Removes the download folders that a killed process left in `parent`: folders of that name form
// whose lock is free. Nothing else is touched; what cannot be removed stays.
void RemoveLeftovers(const fs::path& parent)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error))
        if (IsDownloadFolderName(it->path().filename().string())) found.push_back(it->path());
    for (const auto& folder : found) {
        const FileDescriptor lock = LockFolder(folder);
        if (lock.Valid()) fs::remove_all(folder, error);
    }
}

} // namespace

ArchiveDownload::HiddenFolder::HiddenFolder(const std::filesystem::path& parent)
{
    fs::create_directories(parent);
    RemoveLeftovers(parent);
    std::string pattern = (parent / (std::string(FolderPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw fs::filesystem_error("Cannot create a folder for the download", pattern,
                                   std::error_code(errno, std::generic_category()));
    path_ = pattern;
    lock_ = LockFolder(path_);
    if (!lock_.Valid()) {
        const std::error_code lockError(errno, std::generic_category());
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        throw fs::filesystem_error("Cannot lock the folder of the download", path_, lockError);
    }
}

ArchiveDownload::HiddenFolder::~HiddenFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ArchiveDownload::ArchiveDownload(HttpClient& client, const std::string& url, const std::filesystem::path& folder,
                                 std::stop_token stop, std::optional<DigestAlgorithm> digest)
    : folder_(folder), file_(folder_.Path() / "archive.zip")
{
    FileDownloadResult result =
        DownloadToFile(client, HttpRequest{.Method = "GET", .Uri = url}, file_, std::move(stop), digest);
    HttpResponse{.StatusCode = result.StatusCode, .ReasonPhrase = result.ReasonPhrase}.EnsureSuccessStatusCode();
    digestHex_ = std::move(result.DigestHex);
}

} // namespace nm
