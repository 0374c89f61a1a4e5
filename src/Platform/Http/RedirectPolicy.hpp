#pragma once

#include "Platform/Http/HttpRequest.hpp"
#include "Platform/Http/HttpResponse.hpp"

#include <optional>

namespace nm {

// The request that follows a redirect answer to `sent` (whose address is absolute), as a browser-like
// client makes it; nothing when the answer is to be returned as it is: no redirect status (300, 301,
// 302, 303, 307, 308), no Location, a target that is neither http nor https, or a step from https
// down to http. 303 turns every method but HEAD into GET, 300 to 302 turn POST into GET; a request
// turned into GET loses its body. The Authorization header is never carried to the next address.
std::optional<HttpRequest> RedirectRequest(const HttpRequest& sent, const HttpResponse& answer);

} // namespace nm
