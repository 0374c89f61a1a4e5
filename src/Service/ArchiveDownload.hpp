#pragma once

#include "Platform/Crypto/Digest.hpp"
#include "Platform/FileDescriptor.hpp"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace nm {

class HttpClient;

// An archive downloaded into a hidden folder of its own (".download-XXXXXX") inside the folder it is
// meant for (so on the same file system); that folder is removed with the object. Such folders that
// a killed process left in the same folder are removed before the new one is made; the folder of a
// download still running, in this process or another, is locked and stays.
class ArchiveDownload {
public:
    // GETs `url` and streams the body into the archive file, computing the digest on the way when one
    // is asked for; `folder` is created when missing. Redirects are followed as the client's handler
    // allows (never from https down to http). Throws HttpRequestError for a failed exchange or a
    // status outside 200-299, TimeoutError when the headers do not come or the body stalls for the
    // client's time limit, OperationCanceled when `stop` fires and std::filesystem::filesystem_error
    // when the file cannot be written; nothing stays behind then.
    ArchiveDownload(HttpClient& client, const std::string& url, const std::filesystem::path& folder,
                    std::stop_token stop, std::optional<DigestAlgorithm> digest = std::nullopt);

    const std::filesystem::path& File() const { return file_; }
    // Lower-case hexadecimal, when a digest was asked for.
    const std::optional<std::string>& DigestHex() const { return digestHex_; }

private:
    // A new hidden folder, locked while it lives and removed with everything in it.
    class HiddenFolder {
    public:
        explicit HiddenFolder(const std::filesystem::path& parent);
        ~HiddenFolder();
        HiddenFolder(const HiddenFolder&) = delete;
        HiddenFolder& operator=(const HiddenFolder&) = delete;
        const std::filesystem::path& Path() const { return path_; }

    private:
        std::filesystem::path path_;
        FileDescriptor lock_{-1};
    };

    HiddenFolder folder_;
    std::filesystem::path file_;
    std::optional<std::string> digestHex_;
};

} // namespace nm
