#include "Platform/Zip/ZipExtract.hpp"

#include "Platform/Errors.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Zip/EntryPath.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace nm {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

struct PlannedEntry {
    zip_uint64_t Index = 0;
    std::string Name;
    std::filesystem::path Target;
    bool IsDirectory = false;
    mode_t ExecuteBits = 0;
};

std::string Describe(const std::string& name, const std::filesystem::path& target)
{
    return "ZIP entry '" + name + "' (target " + target.string() + ")";
}

[[noreturn]] void ThrowWriteError(const std::string& what, const std::filesystem::path& target)
{
    throw std::filesystem::filesystem_error(what, target, std::error_code(errno, std::generic_category()));
}

// The archive opened from memory; the bytes must outlive it.
class ZipReader {
public:
    explicit ZipReader(std::string_view bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) {
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
            if (!archive_) zip_source_free(source);
        }
        if (!archive_) {
            const std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw FormatError("Unreadable ZIP archive of " + std::to_string(bytes.size()) + " bytes: " + reason);
        }
        zip_error_fini(&error);
    }

    zip_t* Get() const { return archive_.get(); }
    std::string LastError() const { return zip_strerror(archive_.get()); }

private:
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive_{nullptr, &zip_discard};
};

mode_t RecordedUnixMode(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
    return system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
}

std::vector<PlannedEntry> Plan(const ZipReader& reader, const std::filesystem::path& folder)
{
    const zip_int64_t count = zip_get_num_entries(reader.Get(), 0);
    std::vector<PlannedEntry> plan;
    plan.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* rawName = zip_get_name(reader.Get(), index, ZIP_FL_ENC_GUESS);
        if (!rawName) {
            throw FormatError("Unreadable name of ZIP entry #" + std::to_string(index) + ": " + reader.LastError());
        }
        PlannedEntry entry{index, rawName, folder / rawName};

        const auto path = ResolveEntryPath(entry.Name);
        if (!path) throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it leads outside the folder");
        const mode_t mode = RecordedUnixMode(reader.Get(), index);
        if (S_ISLNK(mode)) {
            throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it is a symbolic link");
        }
        if (path->Relative.empty() && !path->IsDirectory) {
            throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it names no file");
        }
        entry.Target = folder / path->Relative;
        entry.IsDirectory = path->IsDirectory;
        entry.ExecuteBits = mode & (S_IXUSR | S_IXGRP | S_IXOTH);
        plan.push_back(std::move(entry));
    }
    return plan;
}

void CreateFolders(const std::filesystem::path& folder, const PlannedEntry& entry)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw std::filesystem::filesystem_error("Cannot create the folder of " + Describe(entry.Name, entry.Target),
                                                folder, error);
    }
}

// Opens the target for writing without following a symbolic link there: a link is removed first.
FileDescriptor OpenTarget(const PlannedEntry& entry)
{
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(entry.Target, error))) {
        std::filesystem::remove(entry.Target, error);
        if (error) {
            throw std::filesystem::filesystem_error("Cannot replace the link at " + Describe(entry.Name, entry.Target),
                                                    entry.Target, error);
        }
    }
    FileDescriptor fd(
        open(entry.Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666 | entry.ExecuteBits));
    if (!fd.Valid()) ThrowWriteError("Cannot write " + Describe(entry.Name, entry.Target), entry.Target);
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size, const PlannedEntry& entry)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written == -1) {
            if (errno == EINTR) continue;
            ThrowWriteError("Cannot write " + Describe(entry.Name, entry.Target), entry.Target);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// An existing file keeps its mode; it gains the recorded execute bits where it is readable.
void ApplyExecuteBits(int fd, const PlannedEntry& entry)
{
    if (entry.ExecuteBits == 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        ThrowWriteError("Cannot read the mode of " + Describe(entry.Name, entry.Target), entry.Target);
    const mode_t current = status.st_mode & 07777;
    const mode_t wanted = current | (entry.ExecuteBits & ((current & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2));
    if (wanted != current && fchmod(fd, wanted) != 0) {
        ThrowWriteError("Cannot set the mode of " + Describe(entry.Name, entry.Target), entry.Target);
    }
}

void ExtractFile(const ZipReader& reader, const PlannedEntry& entry)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(reader.Get(), entry.Index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        throw FormatError("Cannot read the size of " + Describe(entry.Name, entry.Target) + ": " + reader.LastError());
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> source(zip_fopen_index(reader.Get(), entry.Index, 0),
                                                              &zip_fclose);
    if (!source) throw FormatError("Cannot read " + Describe(entry.Name, entry.Target) + ": " + reader.LastError());
    const FileDescriptor target = OpenTarget(entry);

    // The recorded size bounds what is written; data that does not match it is refused.
    std::array<char, chunkSize> chunk{};
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(source.get(), chunk.data(), chunk.size());
        if (count == 0) break;
        if (count < 0) {
            throw FormatError("Cannot read " + Describe(entry.Name, entry.Target) + ": " +
                              zip_file_strerror(source.get()));
        }
        total += static_cast<zip_uint64_t>(count);
        if (total > stat.size) break;
        WriteAll(target.Get(), chunk.data(), static_cast<std::size_t>(count), entry);
    }
    if (total != stat.size) {
        throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it claims " + std::to_string(stat.size) +
                          " bytes but holds " + (total > stat.size ? "more" : std::to_string(total)));
    }
    ApplyExecuteBits(target.Get(), entry);
}

} // namespace

void ExtractZip(std::string_view archive, const std::filesystem::path& folder)
{
    const ZipReader reader(archive);
    const std::vector<PlannedEntry> plan = Plan(reader, folder);
    std::filesystem::create_directories(folder);
    for (const auto& entry : plan) {
        if (entry.IsDirectory) {
            CreateFolders(entry.Target, entry);
        } else {
            CreateFolders(entry.Target.parent_path(), entry);
            ExtractFile(reader, entry);
        }
    }
}

} // namespace nm
