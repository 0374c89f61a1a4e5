/*
 * Extracts a ZIP archive in two passes over one shared ZipReader. Plan reads every directory
 * record and refuses the whole archive on a name that leads outside, a link, a duplicate or a
 * temporary-like name, all before anything is written. ExtractZip then reorders the plan, checks
 * free space and writes the entries in order. Each file goes through ExtractFile, which streams
 * libzip data into a fresh temporary beside its target, bounds it by the recorded size, sets its
 * mode and renames it over the target. PartialFile removes that temporary on any throw, and the
 * stop token is checked before each entry and each chunk.
 */
#include "Platform/Zip/ZipExtract.hpp"

#include "Platform/Errors.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/Zip/BlockFileSource.hpp"
#include "Platform/Zip/EntryPath.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace nm {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;
// Plan refuses entries whose file name has this form, so no entry can coincide with another
// entry's temporary.
constexpr std::string_view temporarySuffix = ".nm-extract";

// ".<name>.nm-extract" beside the target.
std::filesystem::path TemporaryFor(const std::filesystem::path& target)
{
    // A target "bin/tool" gets the temporary "bin/.tool.nm-extract", in the same folder so the
    // later rename stays on one file system.
    std::string name(1, '.');
    name.append(target.filename().native()).append(temporarySuffix);
    return target.parent_path() / name;
}

bool IsTemporaryName(const std::string& name)
{
    // The size test demands at least one character between the dot and the suffix: ".x.nm-extract"
    // (13) matches, "..nm-extract" (12) does not.
    return name.size() > temporarySuffix.size() + 1 && name.starts_with('.') && name.ends_with(temporarySuffix);
}

// One per archive entry, filled by Plan; Index is the libzip index that ExtractFile reopens the
// data by.
struct PlannedEntry {
    zip_uint64_t Index = 0;
    std::string Name;
    std::filesystem::path Target;
    bool IsDirectory = false;
    mode_t ExecuteBits = 0;
    zip_uint64_t Size = 0; // as the archive's directory records it
};

std::string Describe(const std::string& name, const std::filesystem::path& target)
{
    return "ZIP entry '" + name + "' (target " + target.string() + ")";
}

[[noreturn]] void ThrowWriteError(const std::string& what, const std::filesystem::path& target)
{
    throw std::filesystem::filesystem_error(what, target, std::error_code(errno, std::generic_category()));
}

// The archive file opened for reading.
class ZipReader {
public:
    explicit ZipReader(const std::filesystem::path& file) : file_(file)
    {
        // No consistency check of local headers against the directory: libzip's check refuses valid
        // archives whose members carry data descriptors. Names, sizes and CRCs are checked here.
        zip_error_t error;
        zip_error_init(&error);
        if (zip_source_t* source = CreateBlockFileSource(file, &error)) {
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
            // On failure zip_open_from_source has not taken the source, so it is freed here; on
            // success the archive owns it.
            if (!archive_) zip_source_free(source);
        }
        if (!archive_) {
            const std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw FormatError("Unreadable ZIP archive " + file.string() + ": " + reason);
        }
        zip_error_fini(&error);
    }

    zip_t* Get() const { return archive_.get(); }
    const std::filesystem::path& File() const { return file_; }
    std::string LastError() const { return zip_strerror(archive_.get()); }

private:
    std::filesystem::path file_;
    // zip_discard closes the read-only archive without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive_{nullptr, &zip_discard};
};

mode_t RecordedUnixMode(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
    // For Unix-made entries the high 16 bits of the external attributes hold the st_mode; other
    // systems yield 0, which is neither a link nor executable.
    return system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
}

zip_uint64_t RecordedSize(const ZipReader& reader, const PlannedEntry& entry)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A file entry without a valid size cannot be bounded during extraction, so it refuses the
    // archive.
    if (zip_stat_index(reader.Get(), entry.Index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        throw FormatError("Cannot read the size of " + Describe(entry.Name, entry.Target) + ": " + reader.LastError());
    }
    return stat.size;
}

std::vector<PlannedEntry> Plan(const ZipReader& reader, const std::filesystem::path& folder)
{
    const zip_int64_t count = zip_get_num_entries(reader.Get(), 0);
    std::vector<PlannedEntry> plan;
    plan.reserve(static_cast<std::size_t>(count));
    std::set<std::string> names;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        // ZIP_FL_ENC_GUESS has libzip guess the name's encoding and hand it back as UTF-8.
        const char* rawName = zip_get_name(reader.Get(), index, ZIP_FL_ENC_GUESS);
        if (!rawName) {
            throw FormatError("Unreadable name of ZIP entry #" + std::to_string(index) + ": " + reader.LastError());
        }
        // Target first joins the raw name so the refusal messages below can show it; it is
        // replaced by the resolved path further down.
        PlannedEntry entry{index, rawName, folder / rawName};
        // The check compares names as stored, before ResolveEntryPath folds them.
        if (!names.insert(entry.Name).second) {
            throw FormatError("Unreadable ZIP archive " + reader.File().string() + ": the name '" + entry.Name +
                              "' stands twice in it");
        }

        const auto path = ResolveEntryPath(entry.Name);
        if (!path) throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it leads outside the folder");
        const mode_t mode = RecordedUnixMode(reader.Get(), index);
        if (S_ISLNK(mode)) {
            throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it is a symbolic link");
        }
        // "./" is allowed as the folder itself, while "", "." or "a/.." name nothing and are
        // refused.
        if (path->Relative.empty() && !path->IsDirectory) {
            throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it names no file");
        }
        if (IsTemporaryName(path->Relative.filename().string())) {
            throw FormatError("Refused " + Describe(entry.Name, entry.Target) +
                              ": its name has the form of the extraction's temporaries");
        }
        entry.Target = folder / path->Relative;
        entry.IsDirectory = path->IsDirectory;
        // Only the execute bits survive from the recorded mode; read and write bits come from
        // SetMode's base.
        entry.ExecuteBits = mode & (S_IXUSR | S_IXGRP | S_IXOTH);
        if (!entry.IsDirectory) entry.Size = RecordedSize(reader, entry);
        plan.push_back(std::move(entry));
    }
    return plan;
}

// Refuses an archive whose files would not fit on the folder's file system, counting the files that
// they replace as freed.
void CheckFreeSpace(const ZipReader& reader, const std::vector<PlannedEntry>& plan, const std::filesystem::path& folder)
{
    std::uint64_t needed = 0;
    std::uint64_t freed = 0;
    for (const auto& entry : plan) {
        if (entry.IsDirectory) continue;
        // Saturates instead of wrapping, so huge recorded sizes still count as too much.
        needed = entry.Size > UINT64_MAX - needed ? UINT64_MAX : needed + entry.Size;
        std::error_code error;
        // symlink_status keeps links and folders out of the freed count; any error just skips the
        // entry.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.Target, error))) continue;
        const std::uintmax_t size = std::filesystem::file_size(entry.Target, error);
        if (!error) freed += size;
    }
    const std::uint64_t available = std::filesystem::space(folder).available;
    // needed 100, available 80, freed 30: the shortfall of 20 is covered, so it passes. The first
    // test guards the unsigned subtraction.
    if (needed > available && needed - available > freed) {
        throw std::filesystem::filesystem_error("Refused ZIP archive " + reader.File().string() + ": its files hold " +
                                                    std::to_string(needed) + " bytes, but only " +
                                                    std::to_string(available) + " bytes are free",
                                                folder, std::make_error_code(std::errc::no_space_on_device));
    }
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

// Creates the temporary anew, without following a symbolic link standing at its name.
FileDescriptor OpenTemporary(const PlannedEntry& entry, const std::filesystem::path& temporary)
{
    // Clears a temporary left by an earlier run, or a link at that name, so O_EXCL can succeed;
    // O_EXCL with O_NOFOLLOW then refuses anything that reappears there.
    unlink(temporary.c_str());
    FileDescriptor fd(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666 | entry.ExecuteBits));
    if (!fd.Valid()) ThrowWriteError("Cannot write " + Describe(entry.Name, entry.Target), entry.Target);
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size, const PlannedEntry& entry)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written == -1) {
            // A write interrupted by a signal before writing anything is retried; short writes
            // advance and loop.
            if (errno == EINTR) continue;
            ThrowWriteError("Cannot write " + Describe(entry.Name, entry.Target), entry.Target);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The new file takes the mode of the file it replaces, if any, and gains the recorded execute bits
// where it is readable.
void SetMode(int fd, const PlannedEntry& entry)
{
    struct stat created {};
    if (fstat(fd, &created) != 0)
        ThrowWriteError("Cannot read the mode of " + Describe(entry.Name, entry.Target), entry.Target);
    struct stat replaced {};
    // lstat, so a link at the target gives no mode to inherit and the new file keeps its own.
    const bool replaces = lstat(entry.Target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    const mode_t base = (replaces ? replaced.st_mode : created.st_mode) & 07777;
    // Execute bits are granted only where read is: base 0640 gives read bits 0440, shifted to
    // 0110, so recorded 0111 yields 0750.
    const mode_t wanted = base | (entry.ExecuteBits & ((base & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2));
    if (wanted != (created.st_mode & 07777) && fchmod(fd, wanted) != 0) {
        ThrowWriteError("Cannot set the mode of " + Describe(entry.Name, entry.Target), entry.Target);
    }
}

// Removes the temporary unless it was renamed into place.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& path) : path_(path) {}
    ~PartialFile()
    {
        // Runs on every exception out of ExtractFile after the temporary exists; unlinking while
        // the descriptor is still open is harmless.
        if (!done_) unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void Done() { done_ = true; }

private:
    std::filesystem::path path_;
    bool done_ = false;
};

void ThrowIfStopped(const std::stop_token& stop, const ZipReader& reader, const std::filesystem::path& folder)
{
    if (stop.stop_requested()) {
        throw OperationCanceled("The extraction of " + reader.File().string() + " into " + folder.string() +
                                " was cancelled");
    }
}

void ExtractFile(const ZipReader& reader, const PlannedEntry& entry, const std::stop_token& stop,
                 const std::filesystem::path& folder)
{
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> source(zip_fopen_index(reader.Get(), entry.Index, 0),
                                                              &zip_fclose);
    if (!source) throw FormatError("Cannot read " + Describe(entry.Name, entry.Target) + ": " + reader.LastError());
    const std::filesystem::path temporary = TemporaryFor(entry.Target);
    const FileDescriptor target = OpenTemporary(entry, temporary);
    // Declared after the descriptor, so on unwinding the temporary is unlinked before it is
    // closed.
    PartialFile partial(temporary);

    // The recorded size bounds what is written; data that does not match it is refused.
    std::vector<char> chunk(chunkSize);
    zip_uint64_t total = 0;
    for (;;) {
        ThrowIfStopped(stop, reader, folder);
        const zip_int64_t count = zip_fread(source.get(), chunk.data(), chunk.size());
        if (count == 0) break;
        if (count < 0) {
            throw FormatError("Cannot read " + Describe(entry.Name, entry.Target) + ": " +
                              zip_file_strerror(source.get()));
        }
        total += static_cast<zip_uint64_t>(count);
        // The overrunning chunk is never written: with Size 10 and reads of 8 and 8, total 16
        // breaks the loop and only 8 bytes reach the file.
        if (total > entry.Size) break;
        WriteAll(target.Get(), chunk.data(), static_cast<std::size_t>(count), entry);
    }
    // A shortfall means the data ended early; an overrun is reported as "more" since the true
    // length was not read.
    if (total != entry.Size) {
        throw FormatError("Refused " + Describe(entry.Name, entry.Target) + ": it claims " +
                          std::to_string(entry.Size) + " bytes but holds " +
                          (total > entry.Size ? "more" : std::to_string(total)));
    }
    // Mode is set before the rename so the target never appears with the wrong permissions.
    SetMode(target.Get(), entry);
    // rename replaces whatever stands at the target, a link included, in one step, without
    // following it.
    if (std::rename(temporary.c_str(), entry.Target.c_str()) != 0)
        ThrowWriteError("Cannot write " + Describe(entry.Name, entry.Target), entry.Target);
    // Only after a successful rename is the temporary kept.
    partial.Done();
}

// The entries named in `writtenLast` move to the end, each group in the archive's order.
void MoveToEnd(std::vector<PlannedEntry>& plan, const std::filesystem::path& folder,
               const std::vector<std::filesystem::path>& writtenLast)
{
    if (writtenLast.empty()) return;
    std::set<std::filesystem::path> last;
    // Names are joined to the folder so they compare with each entry's Target by path equality.
    for (const auto& relative : writtenLast)
        last.insert(folder / relative);
    // stable_partition keeps the archive's order within both the early and the late group.
    std::stable_partition(plan.begin(), plan.end(),
                          [&](const PlannedEntry& entry) { return !last.contains(entry.Target); });
}

} // namespace

void ExtractZip(const std::filesystem::path& archiveFile, const std::filesystem::path& folder, std::stop_token stop,
                const std::vector<std::filesystem::path>& writtenLast)
{
    const ZipReader reader(archiveFile);
    std::vector<PlannedEntry> plan = Plan(reader, folder);
    MoveToEnd(plan, folder, writtenLast);
    // The folder must exist before std::filesystem::space can query its file system.
    std::filesystem::create_directories(folder);
    CheckFreeSpace(reader, plan, folder);
    for (const auto& entry : plan) {
        ThrowIfStopped(stop, reader, folder);
        if (entry.IsDirectory) {
            CreateFolders(entry.Target, entry);
        } else {
            // Parent folders are made per file, since archives need not carry entries for their
            // folders.
            CreateFolders(entry.Target.parent_path(), entry);
            ExtractFile(reader, entry, stop, folder);
        }
    }
}

} // namespace nm
