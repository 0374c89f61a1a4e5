#pragma once

#include "Platform/Http/HttpMessageHandler.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace nm {

// The default handler: libcurl, one easy handle per exchange, run on the calling thread. Follows
// redirects (RedirectRequest, at most 50), verifies TLS against the system's trust store, uses
// HTTP/2 where the server offers it. The request's address must be absolute. Safe to use from
// several threads at once. Connections are kept open and reused by later requests through the
// same handler.
class HttpClientHandler : public HttpMessageHandler {
public:
    HttpClientHandler();
    ~HttpClientHandler() override;

    HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) override;

private:
    class ConnectionCache;
    struct CacheLease;

    // Idle connection caches (libcurl multi handles), one taken per exchange in flight.
    std::mutex idleMutex_;
    std::vector<std::unique_ptr<ConnectionCache>> idle_;
};

} // namespace nm
