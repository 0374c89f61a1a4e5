#pragma once

#include "Platform/Http/HttpMessageHandler.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace nm {

struct HttpClientOptions {
    // An absolute http(s) address that relative request addresses are resolved against.
    std::optional<std::string> BaseAddress{};
    // Bounds each exchange read whole; of a streamed one, the wait for the headers and then each
    // wait for the next bytes of the body.
    std::chrono::milliseconds Timeout{std::chrono::seconds(100)};
    // The largest body of an answer read whole; a larger one fails the request.
    std::size_t MaxResponseContentBufferSize = DefaultMaxResponseContentBufferSize;
};

// Sends requests through the handler chain it owns. Default headers go with every request that
// does not carry a header of the same name itself; they may be changed while other threads send.
class HttpClient {
public:
    // Over a new HttpClientHandler.
    HttpClient();
    explicit HttpClient(std::unique_ptr<HttpMessageHandler> handler, HttpClientOptions options = {});

    const std::optional<std::string>& BaseAddress() const { return options_.BaseAddress; }
    std::chrono::milliseconds Timeout() const { return options_.Timeout; }

    void SetDefaultHeader(std::string_view name, std::string value);
    bool RemoveDefaultHeader(std::string_view name);
    HttpHeaders DefaultHeaders() const;

    // The answer read whole.
    HttpResponse Send(HttpRequest request, std::stop_token stop = {});
    // The answer streamed: onHead gets it once its headers are in (see HttpHeadHandler).
    HttpResponse Send(HttpRequest request, HttpHeadHandler onHead, std::stop_token stop = {});
    HttpResponse Get(std::string_view uri, std::stop_token stop = {});
    HttpResponse Post(std::string_view uri, HttpContent content, std::stop_token stop = {});

    // The absolute, escaped address that a request for `uri` goes to. Throws ArgumentError for a
    // relative address without base address and for a scheme other than http and https.
    std::string ResolveAddress(std::string_view uri) const;

private:
    HttpResponse SendPrepared(HttpRequest request, const HttpSendOptions& options);

    std::unique_ptr<HttpMessageHandler> handler_;
    HttpClientOptions options_;
    mutable std::mutex headersMutex_;
    HttpHeaders defaultHeaders_;
};

} // namespace nm
