/*
 * Sends one HTTP/1.0 GET over a raw IPv4 socket to the loopback address and returns whatever
 * follows the header block.
 */
#include "LoopbackGet.hpp"

#include "Platform/FileDescriptor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>

namespace nm::test {

std::string LoopbackGet(int port, const std::string& target)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) throw std::runtime_error("socket failed");
    // The ten-second limits apply to each send and recv call separately; a timed-out recv returns
    // -1, which throws below.
    timeval limit{10, 0};
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no connection to port " + std::to_string(port));
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A short send also
    // counts as a failure.
    if (send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("sending to port " + std::to_string(port) + " failed");
    std::string answer;
    char buffer[4096];
    while (true) {
        const ssize_t n = recv(socket.Get(), buffer, sizeof buffer, 0);
        if (n < 0) throw std::runtime_error("reading from port " + std::to_string(port) + " failed");
        // Under HTTP/1.0 the server ends its answer by closing, so reading continues until recv
        // returns 0.
        if (n == 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    const auto bodyStart = answer.find("\r\n\r\n");
    if (bodyStart == std::string::npos) throw std::runtime_error("no HTTP answer from port " + std::to_string(port));
    // The status line is not checked, so the body of an error answer is returned like any other.
    return answer.substr(bodyStart + 4);
}

} // namespace nm::test
