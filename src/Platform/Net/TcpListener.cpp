/*
 * Wraps POSIX sockets in calls that block yet can be canceled. Each read, write and accept first
 * waits in WaitReady, which polls in 50 ms slices and checks the stop token between them.
 * TcpListener binds and listens on an IPv4 address and records the port actually bound, so a
 * requested port 0 yields one the system chose. Stop puts -1 in place of the listening descriptor,
 * so a later Accept fails with EBADF unless its stop has been requested.
 */
#include "Platform/Net/TcpListener.hpp"

#include "Platform/Errors.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>

namespace nm {

namespace {

[[noreturn]] void ThrowSocketError(const char* what)
{
    throw std::system_error(errno, std::system_category(), what);
}

// Waits until the socket is ready for `events`, looking at the stop every few milliseconds.
void WaitReady(int fd, short events, const std::stop_token& stop, const char* what)
{
    constexpr int sliceMilliseconds = 50;
    while (true) {
        // The stop is checked before every poll, so a request is seen within about one slice and
        // throws OperationCanceled rather than a socket error.
        if (stop.stop_requested()) throw OperationCanceled("The operation was canceled.");
        if (fd == -1) {
            errno = EBADF;
            ThrowSocketError(what);
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, sliceMilliseconds);
        if (ready < 0) {
            // A signal that interrupts poll just retries. A timeout, where ready is 0, loops back
            // to check the stop.
            if (errno == EINTR) continue;
            ThrowSocketError(what);
        }
        if (ready > 0) {
            // POLLNVAL means the descriptor is not open and is reported as EBADF. Other events
            // such as POLLERR or POLLHUP return, and the following socket call reports the
            // condition.
            if ((entry.revents & POLLNVAL) != 0) {
                errno = EBADF;
                ThrowSocketError(what);
            }
            return;
        }
    }
}

} // namespace

std::size_t TcpConnection::Read(char* buffer, std::size_t size, const std::stop_token& stop)
{
    while (true) {
        WaitReady(socket_.Get(), POLLIN, stop, "read");
        const ssize_t n = recv(socket_.Get(), buffer, size, 0);
        // A result of 0 means the peer has closed its side, and the caller receives it as a zero
        // count.
        if (n >= 0) return static_cast<std::size_t>(n);
        // EAGAIN after readiness is a spurious wake, so the loop waits again.
        if (errno != EINTR && errno != EAGAIN) ThrowSocketError("read");
    }
}

void TcpConnection::WriteAll(std::string_view bytes, const std::stop_token& stop)
{
    while (!bytes.empty()) {
        WaitReady(socket_.Get(), POLLOUT, stop, "write");
        // MSG_NOSIGNAL makes sending to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // A partial send drops the sent prefix and loops for the rest.
        const ssize_t n = send(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            ThrowSocketError("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

TcpListener::TcpListener(const std::string& ipv4Address, std::uint16_t port)
    : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (!socket_.Valid()) ThrowSocketError("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton returns 1 only for a dotted IPv4 address. A host name or anything else throws
    // invalid_argument.
    if (inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "not an IPv4 address: '" + ipv4Address + "'");
    if (bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ThrowSocketError("bind");
    // The largest backlog; the system caps it at its own maximum.
    if (listen(socket_.Get(), INT_MAX) != 0) ThrowSocketError("listen");
    socklen_t length = sizeof address;
    // Reading the address back gives the bound port, which differs from the requested one when
    // port is 0.
    if (getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ThrowSocketError("getsockname");
    port_ = ntohs(address.sin_port);
}

TcpConnection TcpListener::Accept(const std::stop_token& stop)
{
    while (true) {
        WaitReady(socket_.Get(), POLLIN, stop, "accept");
        FileDescriptor connection(accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.Valid()) return TcpConnection(std::move(connection));
        // ECONNABORTED means a pending connection was reset before it was taken, so the loop waits
        // for the next one.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) ThrowSocketError("accept");
    }
}

void TcpListener::Stop()
{
    socket_ = FileDescriptor(-1);
}

} // namespace nm
