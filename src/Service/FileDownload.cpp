#include "Service/FileDownload.hpp"

#include "Platform/FileDescriptor.hpp"
#include "Platform/Http/HttpClient.hpp"

#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace nm {

namespace {

// A file created beside the target under a unique hidden name; removed unless renamed to the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        std::string name = target.filename().string();
        name.insert(0, 1, '.');
        name += ".XXXXXX.part";
        std::string pattern = (target.parent_path() / name).string();
        int fd = mkstemps(pattern.data(), 5);
        if (fd == -1)
            throw std::filesystem::filesystem_error("Cannot create a temporary file", pattern,
                                                    std::error_code(errno, std::generic_category()));
        fd_ = FileDescriptor(fd);
        path_ = pattern;
    }
    ~TemporaryFile()
    {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Gathers the body's small pieces into large writes.
    void Write(std::string_view bytes)
    {
        if (pending_.size() + bytes.size() > WriteBlock) Flush();
        if (bytes.size() >= WriteBlock) {
            WriteAll(bytes);
            return;
        }
        pending_.append(bytes);
    }

    // Closes the file and puts it in place of `target`.
    void RenameTo(const std::filesystem::path& target)
    {
        Flush();
        if (::close(fd_.Release()) != 0)
            throw std::filesystem::filesystem_error("Cannot write", path_,
                                                    std::error_code(errno, std::generic_category()));
        std::filesystem::rename(path_, target);
        path_.clear();
    }

private:
    static constexpr std::size_t WriteBlock = 256 * 1024;

    void Flush()
    {
        WriteAll(pending_);
        pending_.clear();
    }

    void WriteAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::filesystem::filesystem_error("Cannot write", path_,
                                                        std::error_code(errno, std::generic_category()));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    FileDescriptor fd_{-1};
    std::filesystem::path path_;
    std::string pending_;
};

} // namespace

FileDownloadResult DownloadToFile(HttpClient& client, HttpRequest request, const std::filesystem::path& target,
                                  std::stop_token stop, std::optional<DigestAlgorithm> digest)
{
    std::unique_ptr<TemporaryFile> file;
    std::unique_ptr<Hasher> hasher;
    HttpResponse head = client.Send(
        std::move(request),
        [&](const HttpResponse& answer) -> HttpBodySink {
            if (!answer.IsSuccessStatusCode()) return {};
            file = std::make_unique<TemporaryFile>(target);
            if (digest) hasher = std::make_unique<Hasher>(*digest);
            return [&](std::string_view chunk) {
                file->Write(chunk);
                if (hasher) hasher->Update(chunk);
            };
        },
        std::move(stop));
    FileDownloadResult result{
        .StatusCode = head.StatusCode, .ReasonPhrase = head.ReasonPhrase, .RequestUri = head.RequestUri};
    if (!file) return result;
    file->RenameTo(target);
    result.Saved = true;
    if (hasher) result.DigestHex = ToHex(hasher->Finish());
    return result;
}

} // namespace nm
