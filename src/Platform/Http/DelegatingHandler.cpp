/*
 * Base for handlers that wrap another: it owns the inner handler, refuses a null one, and by
 * default forwards each Send unchanged.
 */
#include "Platform/Http/DelegatingHandler.hpp"

#include "Platform/Errors.hpp"

namespace nm {

DelegatingHandler::DelegatingHandler(std::unique_ptr<HttpMessageHandler> inner) : inner_(std::move(inner))
{
    if (!inner_) throw ArgumentError("DelegatingHandler needs an inner handler");
}

HttpResponse DelegatingHandler::Send(const HttpRequest& request, const HttpSendOptions& options)
{
    return inner_->Send(request, options);
}

} // namespace nm
