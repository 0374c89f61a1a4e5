#pragma once

#include "Platform/Http/HttpContent.hpp"
#include "Platform/Http/HttpHeaders.hpp"

#include <optional>
#include <string>

namespace nm {

// One request: method text ("GET", "POST", "PROPFIND"), an absolute address or one relative to the
// client's base address, the request's own headers and an optional body.
struct HttpRequest {
    std::string Method = "GET";
    std::string Uri{};
    std::string Version = "1.1";
    HttpHeaders Headers{};
    std::optional<HttpContent> Content{};
};

} // namespace nm
