/*
 * Front end over a handler chain. Each send resolves the request address against the optional base
 * address, escapes it, checks its scheme, adds the default headers the request lacks, and then
 * passes the request with per-call options to the owned handler. Default headers sit behind a
 * mutex and are copied once per send, so changes from other threads never alter a request that is
 * already being prepared.
 */
#include "Platform/Http/HttpClient.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Platform/Http/Uri.hpp"

namespace nm {

namespace {
void CheckHttpScheme(const std::string& uri)
{
    std::string scheme = UriScheme(uri);
    if (scheme != "http" && scheme != "https")
        throw ArgumentError("The scheme '" + scheme + "' is not supported: '" + uri + "'");
}
} // namespace

HttpClient::HttpClient() : HttpClient(std::make_unique<HttpClientHandler>()) {}

HttpClient::HttpClient(std::unique_ptr<HttpMessageHandler> handler, HttpClientOptions options)
    : handler_(std::move(handler)), options_(std::move(options))
{
    if (!handler_) throw ArgumentError("HttpClient needs a handler");
    // The base address is validated once here, so ResolveAddress only needs to check the combined
    // result.
    if (options_.BaseAddress) {
        if (!IsAbsoluteUri(*options_.BaseAddress))
            throw ArgumentError("The base address is not absolute: '" + *options_.BaseAddress + "'");
        CheckHttpScheme(*options_.BaseAddress);
    }
}

void HttpClient::SetDefaultHeader(std::string_view name, std::string value)
{
    std::lock_guard lock(headersMutex_);
    defaultHeaders_.Set(name, std::move(value));
}

bool HttpClient::RemoveDefaultHeader(std::string_view name)
{
    std::lock_guard lock(headersMutex_);
    return defaultHeaders_.Remove(name);
}

HttpHeaders HttpClient::DefaultHeaders() const
{
    std::lock_guard lock(headersMutex_);
    return defaultHeaders_;
}

std::string HttpClient::ResolveAddress(std::string_view uri) const
{
    if (!IsAbsoluteUri(uri) && !options_.BaseAddress)
        throw ArgumentError("An invalid request URI was provided. Either the request URI must be an absolute URI "
                            "or BaseAddress must be set: '" +
                            std::string(uri) + "'");
    // An empty base is used only when uri is absolute, because the check above throws otherwise.
    std::string address = EscapeUriString(ResolveUri(options_.BaseAddress.value_or(""), uri));
    // Checked after resolving, because an absolute request address names its own scheme regardless
    // of the base.
    CheckHttpScheme(address);
    return address;
}

HttpResponse HttpClient::Send(HttpRequest request, std::stop_token stop)
{
    return SendPrepared(std::move(request), HttpSendOptions{.Stop = std::move(stop),
                                                            .Timeout = options_.Timeout,
                                                            .MaxBodySize = options_.MaxResponseContentBufferSize});
}

HttpResponse HttpClient::Send(HttpRequest request, HttpHeadHandler onHead, std::stop_token stop)
{
    if (!onHead) throw ArgumentError("A streamed request needs a head handler");
    // No body cap is passed: with OnHead set, the body goes to the sink the head handler returns,
    // not into memory.
    return SendPrepared(
        std::move(request),
        HttpSendOptions{.Stop = std::move(stop), .Timeout = options_.Timeout, .OnHead = std::move(onHead)});
}

HttpResponse HttpClient::Get(std::string_view uri, std::stop_token stop)
{
    return Send(HttpRequest{.Method = "GET", .Uri = std::string(uri)}, std::move(stop));
}

HttpResponse HttpClient::Post(std::string_view uri, HttpContent content, std::stop_token stop)
{
    return Send(HttpRequest{.Method = "POST", .Uri = std::string(uri), .Content = std::move(content)}, std::move(stop));
}

HttpResponse HttpClient::SendPrepared(HttpRequest request, const HttpSendOptions& options)
{
    request.Uri = ResolveAddress(request.Uri);
    // AddMissing keeps the request's own headers over defaults of the same name; DefaultHeaders()
    // copies under the lock, so the handler runs without holding it.
    request.Headers.AddMissing(DefaultHeaders());
    return handler_->Send(request, options);
}

} // namespace nm
