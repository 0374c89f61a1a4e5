#pragma once

#include "Platform/FileDescriptor.hpp"

#include <filesystem>

namespace nm::test {

// Opens the lock file at `path` for flock, so that every user on the machine can open it too: an
// existing file is opened as it is (without O_CREAT, which fs.protected_regular refuses for another
// user's file in a sticky folder such as /tmp); a missing one is created readable by all, whatever
// the umask. Throws std::system_error naming the path.
FileDescriptor OpenSharedLockFile(const std::filesystem::path& path);

} // namespace nm::test
