/*
 * Mounts a size-limited tmpfs below a fresh temporary folder, so that tests can fill it and hit
 * real out-of-space and out-of-inode errors. The constructor does not throw when it cannot mount:
 * it records the reason in failure_, which lets a test check Failure() and skip. Only mounted_
 * decides whether the destructor unmounts. Fill uses statvfs to measure free space and appends to
 * one filler file until only the requested bytes remain, then can use up the inodes with empty
 * files. Free removes both, so a test can fill and free the same mount more than once.
 */
#include "SmallTmpfs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace nm::test {

namespace {

constexpr const char* FillerName = ".filler";
constexpr const char* InodeFillerFolder = ".inodes";

std::uintmax_t FreeBytes(const std::filesystem::path& path)
{
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0)
        throw std::runtime_error("statvfs " + path.string() + ": " + std::strerror(errno));
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; for example,
    // 1000 free blocks of 4096 bytes give 4096000.
    return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

} // namespace

SmallTmpfs::SmallTmpfs(std::uintmax_t bytes, std::uintmax_t inodes) : mountPoint_(work_ / "volume")
{
    std::filesystem::create_directories(mountPoint_);
    if (geteuid() != 0) {
        failure_ = "mounting a tmpfs needs root";
        return;
    }
    // mode=0777 lets any user write at the mount's root; nr_inodes is passed only when nonzero, so
    // zero leaves the tmpfs default.
    std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // Lazy, so a file a test still holds open does not keep the mount.
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
}

void SmallTmpfs::Fill(std::uintmax_t leaveBytes, bool inodesToo)
{
    const std::filesystem::path filler = mountPoint_ / FillerName;
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + filler.string() + ": " + std::strerror(errno));
    const std::vector<char> block(4096, 'f');
    while (FreeBytes(mountPoint_) > leaveBytes) {
        const std::uintmax_t want = std::min<std::uintmax_t>(block.size(), FreeBytes(mountPoint_) - leaveBytes);
        // A write that returns zero or fails ends the loop early, which is how a filesystem that
        // fills up first stops it.
        if (write(fd, block.data(), want) <= 0) break;
    }
    close(fd);
    if (!inodesToo) return;
    const std::filesystem::path folder = mountPoint_ / InodeFillerFolder;
    std::filesystem::create_directories(folder);
    for (unsigned long n = 0;; ++n) {
        const int file = open((folder / std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0) break;
        close(file);
    }
}

void SmallTmpfs::Free()
{
    std::filesystem::remove(mountPoint_ / FillerName);
    std::filesystem::remove_all(mountPoint_ / InodeFillerFolder);
}

} // namespace nm::test
