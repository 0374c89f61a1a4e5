/*
 * Builds a 32 MiB exFAT image in a temporary folder, attaches it to a loop device and mounts it
 * with FUSE. It stops at the first step that fails and keeps that step's message in failure_. The
 * destructor undoes only what succeeded: it unmounts when mounted_ is set and detaches when a
 * device name was obtained.
 */
#include "CaseIgnoringVolume.hpp"

#include "ChildProcess.hpp"

#include <chrono>
#include <optional>

namespace nm::test {

namespace {

// Runs a program to its end; the text of its failure, empty when it succeeded.
std::string Run(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* out = nullptr)
{
    // Checked first, so an absent tool gives a readable message instead of the "cannot start"
    // exception from ChildProcess.
    if (!std::filesystem::exists(program)) return program.string() + " is not installed";
    ChildProcess process(program, args);
    std::optional<int> exit = process.Wait(std::chrono::seconds(30));
    if (out) *out = process.StdOut();
    if (exit == 0) return {};
    // A nullopt exit means the 30 s limit ran out; the process destructor then kills the child.
    return program.filename().string() + " failed: " + (exit ? process.StdErr() : "no end within 30 s");
}

} // namespace

CaseIgnoringVolume::CaseIgnoringVolume() : mountPoint_(work_ / "volume")
{
    const std::filesystem::path image = work_ / "exfat.img";
    std::filesystem::create_directories(mountPoint_);
    WriteFile(image, "");
    std::filesystem::resize_file(image, 32 * 1024 * 1024);
    failure_ = Run("/usr/sbin/mkfs.exfat", {image.string()});
    // "losetup --show" prints the device it picked, which is captured into device_.
    if (failure_.empty()) failure_ = Run("/usr/sbin/losetup", {"--find", "--show", image.string()}, &device_);
    // Strips the trailing newline, e.g. "/dev/loop3\n" becomes "/dev/loop3", before device_ is
    // used as an argument.
    while (!device_.empty() && (device_.back() == '\n'))
        device_.pop_back();
    if (failure_.empty()) failure_ = Run("/usr/sbin/mount.exfat-fuse", {device_, mountPoint_.string()});
    mounted_ = failure_.empty();
}

CaseIgnoringVolume::~CaseIgnoringVolume()
{
    if (mounted_) Run("/usr/bin/umount", {mountPoint_.string()});
    if (!device_.empty()) Run("/usr/sbin/losetup", {"--detach", device_});
}

} // namespace nm::test
