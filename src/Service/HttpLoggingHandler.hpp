#pragma once

#include "Platform/Http/DelegatingHandler.hpp"

namespace nm {

// Prints every request to standard output before passing it on: method, address, version, kind of
// body, headers (the Authorization value masked), the body as text, an empty line.
class HttpLoggingHandler : public DelegatingHandler {
public:
    using DelegatingHandler::DelegatingHandler;

    HttpResponse Send(const HttpRequest& request, const HttpSendOptions& options) override;
};

} // namespace nm
