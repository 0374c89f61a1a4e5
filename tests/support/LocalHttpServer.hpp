#pragma once

#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nm::test {

// How the local server answers one method and path (see tests/fixtures/http/server.py).
struct HttpRoute {
    std::string Method = "GET"; // "*" for any method
    std::string Path = "/";
    std::optional<std::string> Query{};  // absent: any query
    std::optional<int> Status{};         // 200, or 302 with RedirectTo
    std::optional<std::string> Reason{}; // "" sends a status line without reason phrase
    std::vector<std::pair<std::string, std::string>> Headers{};
    std::string Body{}; // bytes
    std::optional<std::filesystem::path> BodyFile{};
    double DelaySeconds = 0;
    std::optional<std::string> RedirectTo{};
    bool CloseWithoutAnswer = false;
    // Body sent in pieces of ChunkSize bytes, ChunkIntervalSeconds apart (0: at once).
    int ChunkSize = 0;
    double ChunkIntervalSeconds = 0;
    // Only this many bytes of the body are sent before the connection is closed.
    std::optional<int> DropAfter{};
    // Sent after Body over and over until the client goes away (no Content-Length).
    std::optional<std::string> EndlessTail{};
};

// A request as the server received it.
struct RecordedRequest {
    std::string Method;
    std::string Target; // path with query
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // The same for requests that came over one connection.
    int ClientPort = 0;

    // The first header of that name (compared without case).
    std::optional<std::string> Header(const std::string& name) const;
};

// The scriptable HTTP server on 127.0.0.1, started by the constructor (waiting up to ten seconds
// for its port; 0 lets the system choose one) and killed by the destructor.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::vector<HttpRoute>& routes = {}, int port = 0);
    ~LocalHttpServer() = default;
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string Origin() const;
    std::string Url(const std::string& pathAndQuery) const { return Origin() + pathAndQuery; }
    int Port() const { return port_; }

    // Replaces the routes; the next request sees the new ones.
    void SetRoutes(const std::vector<HttpRoute>& routes);
    // Every request received so far, in arrival order.
    std::vector<RecordedRequest> Requests() const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace nm::test
