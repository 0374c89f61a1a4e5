// A TCP relay on 127.0.0.1 that adds network latency for bench/sync: every piece of data is held for
// the one-way delay before it is passed on, in both directions, so each request's round trip grows
// by twice that delay; a new connection costs one round trip more (the handshake) before its first
// byte reaches the server. Up to 8 MiB per direction are in flight, as a TCP window would allow.
//
//   delay_proxy LISTEN_PORT TARGET_PORT ONE_WAY_MILLISECONDS
//
// Prints "ready" once it listens; ends with its parent process.
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t PieceSize = 256 * 1024;
constexpr std::size_t InFlightLimit = 8 * 1024 * 1024;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Data read from one socket, each piece due at the other after the delay; an empty piece is the end.
class DelayedPipe {
public:
    DelayedPipe(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

    void Run()
    {
        std::thread writer([this] { Write(); });
        Read();
        writer.join();
    }

private:
    struct Piece {
        Clock::time_point Due;
        std::vector<char> Data;
    };

    void Read()
    {
        for (;;) {
            std::vector<char> data(PieceSize);
            const ssize_t count = recv(from_, data.data(), data.size(), 0);
            data.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return inFlight_ < InFlightLimit || failed_; });
            if (failed_) return;
            inFlight_ += data.size();
            const bool end = data.empty();
            pieces_.push_back({Clock::now() + delay_, std::move(data)});
            changed_.notify_all();
            if (end) return;
        }
    }

    void Write()
    {
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !pieces_.empty(); });
                piece = std::move(pieces_.front());
                pieces_.pop_front();
            }
            std::this_thread::sleep_until(piece.Due);
            if (piece.Data.empty()) {
                shutdown(to_, SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < piece.Data.size();) {
                const ssize_t count = send(to_, piece.Data.data() + sent, piece.Data.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) {
                    // The receiver is gone: stop reading, so both sides see the end.
                    std::lock_guard lock(mutex_);
                    failed_ = true;
                    shutdown(from_, SHUT_RDWR);
                    changed_.notify_all();
                    return;
                }
                sent += static_cast<std::size_t>(count);
            }
            std::lock_guard lock(mutex_);
            inFlight_ -= piece.Data.size();
            changed_.notify_all();
        }
    }

    int from_;
    int to_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;
    std::size_t inFlight_ = 0;
    bool failed_ = false;
};

void Relay(int client, int targetPort, std::chrono::milliseconds delay)
{
    std::this_thread::sleep_for(2 * delay);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(targetPort);
    if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        const int on = 1;
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        DelayedPipe up(client, server, delay);
        DelayedPipe down(server, client, delay);
        std::thread upward([&] { up.Run(); });
        down.Run();
        upward.join();
    }
    if (server >= 0) close(server);
    close(client);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_proxy LISTEN_PORT TARGET_PORT ONE_WAY_MILLISECONDS\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int listenPort = std::atoi(argv[1]);
    const int targetPort = std::atoi(argv[2]);
    const std::chrono::milliseconds delay(std::atoi(argv[3]));

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(listenPort);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 128) != 0) {
        std::perror("delay_proxy: cannot listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) std::thread(Relay, client, targetPort, delay).detach();
    }
}
