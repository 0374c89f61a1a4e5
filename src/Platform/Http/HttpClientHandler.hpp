#pragma once

#include "Platform/Http/HttpMessageHandler.hpp"

namespace nm {

// The default handler: libcurl, one easy handle per exchange, run on the calling thread. Follows
// redirects (RedirectRequest, at most 50), verifies TLS against the system's trust store, uses
// HTTP/2 where the server offers it. The request's address must be absolute. Safe to use from
// several threads at once.
class HttpClientHandler : public HttpMessageHandler {
public:
    HttpClientHandler();

    HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) override;
};

} // namespace nm
