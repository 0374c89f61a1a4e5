#include "Service/ArchiveDownload.hpp"

#include "Platform/Http/HttpClient.hpp"
#include "Service/FileDownload.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace nm {

ArchiveDownload::HiddenFolder::HiddenFolder(const std::filesystem::path& parent)
{
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / ".download-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error("Cannot create a folder for the download", pattern,
                                                std::error_code(errno, std::generic_category()));
    path_ = pattern;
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
