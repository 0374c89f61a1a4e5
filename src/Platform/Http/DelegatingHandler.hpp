#pragma once

#include "Platform/Http/HttpMessageHandler.hpp"

#include <memory>

namespace nm {

// A handler that passes requests on to the inner handler it owns.
class DelegatingHandler : public HttpMessageHandler {
public:
    explicit DelegatingHandler(std::unique_ptr<HttpMessageHandler> inner);

    HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) override;

protected:
    HttpMessageHandler& Inner() { return *inner_; }

private:
    std::unique_ptr<HttpMessageHandler> inner_;
};

} // namespace nm
