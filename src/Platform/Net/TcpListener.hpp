#pragma once

#include "Platform/FileDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace nm {

// One accepted TCP connection; closed with the object. Reads and writes throw OperationCanceled
// when the stop fires and std::system_error for a socket failure.
class TcpConnection {
public:
    explicit TcpConnection(FileDescriptor socket) : socket_(std::move(socket)) {}

    // One read of at most `size` bytes; 0 when the peer has closed without sending.
    std::size_t Read(char* buffer, std::size_t size, const std::stop_token& stop);
    void WriteAll(std::string_view bytes, const std::stop_token& stop);

private:
    FileDescriptor socket_;
};

// A listening TCP socket on an IPv4 address; port 0 lets the system choose one.
class TcpListener {
public:
    // Binds and listens; throws std::system_error when it cannot.
    TcpListener(const std::string& ipv4Address, std::uint16_t port);

    std::uint16_t Port() const { return port_; }
    // Waits for the next connection; throws OperationCanceled when the stop fires and
    // std::system_error for a socket failure, a stopped listener included.
    TcpConnection Accept(const std::stop_token& stop);
    // Closes the socket; connections not yet accepted are dropped.
    void Stop();

private:
    FileDescriptor socket_;
    std::uint16_t port_ = 0;
};

} // namespace nm
