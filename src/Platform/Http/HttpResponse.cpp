/*
 * Checks a response's status, throwing HttpRequestError with code and phrase outside 2xx, and
 * decodes its body by the Content-Type charset through ReadBodyAsText.
 */
#include "Platform/Http/HttpResponse.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/TextDecoding.hpp"

namespace nm {

const HttpResponse& HttpResponse::EnsureSuccessStatusCode() const
{
    if (!IsSuccessStatusCode())
        throw HttpRequestError("Response status code does not indicate success: " + std::to_string(StatusCode) + " (" +
                               ReasonPhrase + ").");
    return *this;
}

std::string HttpResponse::ReadAsString() const
{
    return ReadBodyAsText(Body, Headers);
}

} // namespace nm
