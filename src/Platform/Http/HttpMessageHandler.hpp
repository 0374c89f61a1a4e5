#pragma once

#include "Platform/Http/HttpRequest.hpp"
#include "Platform/Http/HttpResponse.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string_view>

namespace nm {

// Takes the body of a streamed answer piece by piece.
using HttpBodySink = std::function<void(std::string_view chunk)>;
// Called once the headers of a streamed answer are in; returns where the body goes, or an empty
// sink to drop the body and end the exchange.
using HttpHeadHandler = std::function<HttpBodySink(const HttpResponse& head)>;

// Far above any answer the launcher reads whole.
constexpr std::size_t DefaultMaxResponseContentBufferSize = 32 * 1024 * 1024;

struct HttpSendOptions {
    std::stop_token Stop{};
    // Bounds the whole exchange; when OnHead is set, the wait for the final headers and then each
    // wait for the next bytes of the body.
    std::chrono::milliseconds Timeout{std::chrono::seconds(100)};
    // The largest body read whole; a larger one fails the exchange with HttpRequestError.
    std::size_t MaxBodySize = DefaultMaxResponseContentBufferSize;
    // Set: the answer is streamed to the sink it returns and the response carries no body.
    HttpHeadHandler OnHead{};
};

// A link in a client's chain of request handlers. Send blocks until the answer is complete (or,
// streamed, until its body has gone to the sink). Throws HttpRequestError when the exchange fails,
// OperationCanceled when the stop token fires and TimeoutError when the time limit runs out.
class HttpMessageHandler {
public:
    virtual ~HttpMessageHandler() = default;
    virtual HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) = 0;
};

} // namespace nm
