// The end-to-end tests here use the fixed loopback ports of the loopback launchers. Each test
// process holds a machine-wide lock for its whole run, so runs of other checkouts or presets on the
// same machine wait for each other instead of failing on taken ports. A port that is still taken
// then (by another program) ends the process before any test, naming the port.
#include "Platform/FileDescriptor.hpp"
#include "SharedLockFile.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* LockFile = "/tmp/nmlauncher-loopback-ports.lock";
constexpr int Ports[] = {NM_LOOPBACK_WEBSITE_PORT, NM_LOOPBACK_CLOUD_PORT, NM_LOOPBACK_GITHUB_API_PORT,
                         NM_LOOPBACK_GITHUB_WEB_PORT};

// A failure here would only skip the tests, which CTest counts as passed: the process ends instead.
[[noreturn]] void Refuse(const std::string& text)
{
    std::cerr << text << std::endl;
    std::exit(EXIT_FAILURE);
}

// Empty when the port can be bound on 127.0.0.1, else why not.
std::string PortTaken(int port)
{
    nm::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) return std::strerror(errno);
    // As the servers do: a connection of an earlier test still in TIME_WAIT does not count.
    const int on = 1;
    setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::strerror(errno);
    return {};
}

class LoopbackPortsLock : public testing::Environment {
public:
    void SetUp() override
    {
        try {
            lock_ = nm::test::OpenSharedLockFile(LockFile);
        } catch (const std::system_error& error) {
            Refuse(error.what());
        }
        if (flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) Refuse(std::string("cannot lock ") + LockFile + ": " + std::strerror(errno));
            std::cout << "Waiting for " << LockFile << ": another test run uses the loopback ports." << std::endl;
            int locked;
            while ((locked = flock(lock_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (locked != 0) Refuse(std::string("cannot lock ") + LockFile + ": " + std::strerror(errno));
        }
        for (int port : Ports)
            if (const std::string reason = PortTaken(port); !reason.empty())
                Refuse("The loopback port " + std::to_string(port) + " on 127.0.0.1 is taken by another program (" +
                       reason + "); the tests here need it free.");
    }

    void TearDown() override { lock_ = nm::FileDescriptor(-1); }

private:
    nm::FileDescriptor lock_{-1};
};

[[maybe_unused]] testing::Environment* const lock = testing::AddGlobalTestEnvironment(new LoopbackPortsLock);

} // namespace
