#include "SharedLockFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace nm::test {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

} // namespace

FileDescriptor OpenSharedLockFile(const std::filesystem::path& path)
{
    for (;;) {
        FileDescriptor existing(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (existing.Valid()) return existing;
        if (errno != ENOENT) Fail("cannot open", path);
        FileDescriptor created(open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (created.Valid()) {
            // The umask may have taken the bits that let the others open it.
            if (fchmod(created.Get(), 0644) != 0) Fail("cannot set the mode of", path);
            return created;
        }
        // Another run created it in between: open that one.
        if (errno != EEXIST) Fail("cannot create", path);
    }
}

} // namespace nm::test
