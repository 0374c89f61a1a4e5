// The machine-wide lock file of the runs on the fixed ports, taken by runs of different users in a
// sticky folder such as /tmp.
#include "SharedLockFile.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct LockFileCase {
    std::string Title;
    // The file is there already, made by another user; otherwise this run creates it.
    bool OfAnotherUser;
    friend void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.Title; }
};

// Sets the process's umask for the scope.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(umask(mask)) {}
    ~Umask() { umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

class SharedLockFile : public ::testing::TestWithParam<LockFileCase> {};

// The run takes the lock, and the file stays one that every user can open.
TEST_P(SharedLockFile, IsTakenAndOthersCanOpenIt)
{
    constexpr uid_t Nobody = 65534;
    nm::test::TempDir dir;
    const fs::path folder = dir / "sticky";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(01777));
    const fs::path file = folder / "ports.lock";
    if (GetParam().OfAnotherUser) {
        if (geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
        if (nm::test::ReadFile("/proc/sys/fs/protected_regular") == "0\n")
            GTEST_SKIP() << "fs.protected_regular is off: the system refuses no open of another user's file here";
        nm::test::WriteFile(file, "");
        fs::permissions(file, fs::perms(0644));
        ASSERT_EQ(chown(file.c_str(), Nobody, Nobody), 0);
    }

    const Umask strict(077);
    const nm::FileDescriptor lock = nm::test::OpenSharedLockFile(file);

    EXPECT_EQ(flock(lock.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedLockFile,
                         ::testing::Values(LockFileCase{"Missing", false}, LockFileCase{"OfAnotherUser", true}),
                         [](const auto& info) { return info.param.Title; });

} // namespace
