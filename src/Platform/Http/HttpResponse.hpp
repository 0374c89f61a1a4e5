#pragma once

#include "Platform/Http/HttpHeaders.hpp"

#include <optional>
#include <string>

namespace nm {

// An answer: status, the reason phrase of the status line (the standard phrase of the code when the
// server sent none), headers (content headers included), the body when it was read whole, and the
// absolute address of the request that produced it (the last one after redirects).
struct HttpResponse {
    int StatusCode = 0;
    std::string ReasonPhrase{};
    HttpHeaders Headers{};
    std::string Body{};
    std::string RequestUri{};

    bool IsSuccessStatusCode() const { return StatusCode >= 200 && StatusCode <= 299; }
    // Throws HttpRequestError naming the status code and reason phrase unless the status is 2xx.
    const HttpResponse& EnsureSuccessStatusCode() const;
    // The body as UTF-8 text, decoded by the charset of the Content-Type.
    std::string ReadAsString() const;
};

} // namespace nm
