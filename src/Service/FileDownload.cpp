/*
 * Streams an HTTP body into a randomly named hidden file beside the target, and renames it over
 * the target only once the whole body is written. DownloadToFile's header handler creates the
 * TemporaryFile and the optional Hasher only for a 2xx status, and returns a sink that feeds each
 * chunk to both. For any other status it returns an empty sink and creates nothing.
 * IsDownloadTemporaryName checks the names that RandomTemporaryName builds, using the same prefix,
 * length, suffix and alphabet, so the two must change together.
 */
#include "Service/FileDownload.hpp"

#include "Platform/FileDescriptor.hpp"
#include "Platform/Http/HttpClient.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace nm {

namespace {

constexpr std::string_view temporaryPrefix = ".nmdownload-";
constexpr std::string_view temporarySuffix = ".part";
constexpr std::size_t temporaryRandomLength = 8;
// Lower case only, so names stay distinct where the file system ignores letter case.
constexpr std::string_view temporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomTemporaryName()
{
    // There is one generator per thread, seeded once, so concurrent downloads share no generator
    // state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, temporaryAlphabet.size() - 1);
    // Names are 25 characters long: '.nmdownload-' (12), then 8 random characters, then '.part'
    // (5).
    std::string name(temporaryPrefix);
    for (std::size_t i = 0; i < temporaryRandomLength; ++i)
        name += temporaryAlphabet[pick(random)];
    name += temporarySuffix;
    return name;
}

[[noreturn]] void FailOn(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file created beside the target under a new hidden name of fixed length (any name the folder
// takes as the target's also works while downloading), with the mode that creating the target
// would give; removed unless renamed to the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        // A name already taken gives EEXIST, and a new name is drawn. After 101 attempts, or on
        // any other error, it throws with errno from the last open.
        for (int attempt = 0;; ++attempt) {
            std::filesystem::path path = target.parent_path() / RandomTemporaryName();
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd != -1) {
                fd_ = FileDescriptor(fd);
                path_ = std::move(path);
                return;
            }
            if (errno != EEXIST || attempt == 100) FailOn("Cannot create a temporary file", path);
        }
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
        // With WriteBlock at 256 KiB, 200 KiB pending plus a 100 KiB chunk flushes the 200 KiB and
        // then holds the 100 KiB. A chunk of 256 KiB or more is written directly after the flush,
        // so byte order is kept.
        if (pending_.size() + bytes.size() > WriteBlock) Flush();
        if (bytes.size() >= WriteBlock) {
            WriteAll(bytes);
            return;
        }
        pending_.append(bytes);
    }

    // Closes the file and puts it in place of `target`, whose mode it takes when there is one.
    void RenameTo(const std::filesystem::path& target)
    {
        Flush();
        struct stat replaced {};
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits. A target that does not exist leaves the mode given at creation.
        if (::stat(target.c_str(), &replaced) == 0 && ::fchmod(fd_.Get(), replaced.st_mode & 07777) != 0)
            FailOn("Cannot set the mode of", path_);
        // Release hands the descriptor to close, so FileDescriptor does not close it a second
        // time.
        if (::close(fd_.Release()) != 0) FailOn("Cannot write", path_);
        std::filesystem::rename(path_, target);
        // Clearing the path stops the destructor from removing the renamed file. If rename throws,
        // the path stays set and the destructor removes the temporary file.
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
                FailOn("Cannot write", path_);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    FileDescriptor fd_{-1};
    std::filesystem::path path_;
    std::string pending_;
};

} // namespace

bool IsDownloadTemporaryName(std::string_view name)
{
    if (name.size() != temporaryPrefix.size() + temporaryRandomLength + temporarySuffix.size() ||
        !name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix))
        return false;
    std::string_view random = name.substr(temporaryPrefix.size(), temporaryRandomLength);
    return random.find_first_not_of(temporaryAlphabet) == std::string_view::npos;
}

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
    // With no file, the handler refused the status, so Saved stays false and the target is
    // untouched.
    if (!file) return result;
    file->RenameTo(target);
    result.Saved = true;
    if (hasher) result.DigestHex = ToHex(hasher->Finish());
    return result;
}

} // namespace nm
