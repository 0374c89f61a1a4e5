/*
 * Gives libzip a read-only source over a file on disk that reads through pread in one-megabyte
 * blocks. libzip drives the BlockFile object through the Command callback, which dispatches open,
 * read, seek, tell, stat and error requests and deletes the object on ZIP_SOURCE_FREE. Reads are
 * served from the cached block while the position lies inside it. A miss refills the block at the
 * current position, and a request of a block or more bypasses the cache. Because pread takes an
 * explicit offset, the position is tracked here and the descriptor's own offset is not used.
 */
#include "Platform/Zip/BlockFileSource.hpp"

#include "Platform/FileDescriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nm {

namespace {

// One MiB, allocated once per source in the constructor.
constexpr std::size_t BlockSize = 1024 * 1024;

class BlockFile {
public:
    // Size and modification time come from the fstat made at creation and are reported by every
    // STAT.
    BlockFile(FileDescriptor file, const struct stat& status)
        : file_(std::move(file)), size_(static_cast<zip_uint64_t>(status.st_size)), modified_(status.st_mtime),
          block_(BlockSize)
    {
        // error_ records the latest failure for ZIP_SOURCE_ERROR; init and fini pair in the
        // constructor and destructor.
        zip_error_init(&error_);
    }
    ~BlockFile() { zip_error_fini(&error_); }
    // libzip holds this object by pointer and deletes it exactly once, on FREE.
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // noexcept because libzip's C code calls it.
    static zip_int64_t Command(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
    {
        auto* self = static_cast<BlockFile*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Only the position resets; the cached block is kept, and its range still tells which
            // bytes it holds.
            self->position_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return self->Read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT:
            return self->Stat(data, length);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            // libzip frees the object through this command, so it owns the state after
            // zip_source_function_create succeeds.
            delete self;
            return 0;
        case ZIP_SOURCE_SEEK:
            return self->Seek(data, length);
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(self->position_);
        case ZIP_SOURCE_SUPPORTS:
            // The advertised commands match the cases handled above; -1 ends the list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            // Any other command fails with ZIP_ER_OPNOTSUPP.
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    // Serves the request from the block at hand, refilling it as needed; a request of a block or
    // more goes straight to the file.
    zip_int64_t Read(char* data, zip_uint64_t length)
    {
        zip_uint64_t done = 0;
        while (done < length) {
            const zip_uint64_t left = length - done;
            // With a block cached at 0 holding 1048576 bytes, reading 10 bytes at 1048572 copies 4
            // here, misses, refills the block at 1048576 and copies the other 6 on the next pass.
            if (position_ >= blockStart_ && position_ < blockStart_ + blockLength_) {
                const auto offset = static_cast<std::size_t>(position_ - blockStart_);
                const auto count = static_cast<std::size_t>(std::min<zip_uint64_t>(left, blockLength_ - offset));
                std::memcpy(data + done, block_.data() + offset, count);
                done += count;
                position_ += count;
                continue;
            }
            // Direct reads skip the extra copy; a short read just loops and asks again for what is
            // left.
            const bool direct = left >= block_.size();
            char* target = direct ? data + done : block_.data();
            const ssize_t count = ReadAt(target, direct ? static_cast<std::size_t>(left) : block_.size());
            if (count < 0) return -1;
            // At end of file fewer bytes than asked are returned, and zero when already at or past
            // the end.
            if (count == 0) break; // end of the file
            if (direct) {
                done += static_cast<zip_uint64_t>(count);
                position_ += static_cast<zip_uint64_t>(count);
            } else {
                // The refill is only recorded here; the next pass copies from it.
                blockStart_ = position_;
                blockLength_ = static_cast<std::size_t>(count);
            }
        }
        return static_cast<zip_int64_t>(done);
    }

    ssize_t ReadAt(char* target, std::size_t count)
    {
        for (;;) {
            const ssize_t got = pread(file_.Get(), target, count, static_cast<off_t>(position_));
            // EINTR is retried; any other failure is recorded for ZIP_SOURCE_ERROR with its errno.
            if (got >= 0 || errno != EINTR) {
                if (got < 0) zip_error_set(&error_, ZIP_ER_READ, errno);
                return got;
            }
        }
    }

    zip_int64_t Stat(void* data, zip_uint64_t length)
    {
        // ZIP_SOURCE_GET_ARGS yields null and sets error_ when the buffer is too small for a
        // zip_stat_t.
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        stat->size = size_;
        stat->mtime = modified_;
        return sizeof(zip_stat_t);
    }

    zip_int64_t Seek(void* data, zip_uint64_t length)
    {
        // Computes the new offset from the arguments libzip passed, against size_; it comes out
        // negative, with error_ set, for a target before 0 or past the end.
        const zip_int64_t target = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
        if (target < 0) return -1;
        // Seeking leaves the cache alone, since Read checks the block range on every pass.
        position_ = static_cast<zip_uint64_t>(target);
        return 0;
    }

    FileDescriptor file_;
    zip_uint64_t size_;
    time_t modified_;
    zip_uint64_t position_ = 0;
    std::vector<char> block_;
    // blockStart_ and blockLength_ describe the cached bytes; a length of 0 means nothing is
    // cached yet.
    zip_uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
    zip_error_t error_;
};

} // namespace

zip_source_t* CreateBlockFileSource(const std::filesystem::path& file, zip_error_t* error)
{
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // fstat runs only after a successful open, so errno comes from whichever call failed.
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0) {
        // A missing file maps to ZIP_ER_NOENT and any other failure to ZIP_ER_OPEN, with errno as
        // the system error.
        zip_error_set(error, errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, errno);
        return nullptr;
    }
    auto* state = new BlockFile(std::move(fd), status);
    zip_source_t* source = zip_source_function_create(&BlockFile::Command, state, error);
    // Without a source, FREE never reaches the state, so it is deleted here.
    if (!source) delete state;
    return source;
}

} // namespace nm
