#pragma once

#include "Platform/Http/HttpRequest.hpp"
#include "Platform/Http/HttpResponse.hpp"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

namespace nm {

// Takes the body of a streamed answer piece by piece.
using HttpBodySink = std::function<void(std::string_view chunk)>;
// Called once the headers of a streamed answer are in; returns where the body goes, or an empty
// sink to drop the body and end the exchange.
using HttpHeadHandler = std::function<HttpBodySink(const HttpResponse& head)>;

struct HttpSendOptions {
    std::stop_token Stop{};
    // Bounds the whole exchange, or only the wait for the final headers when OnHead is set.
    std::chrono::milliseconds Timeout{std::chrono::seconds(100)};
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
