/*
 * Maps an HTTP status code to an enumeration-style name and to its standard reason phrase through
 * one table sorted by code. Both public functions share Lookup, a binary search that yields the
 * matching row or nullptr. For a missing code the name falls back to the decimal number and the
 * phrase to an empty string.
 */
#include "Platform/Http/HttpStatus.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace nm {

namespace {
// One row of the table: the code the search runs on, the name HttpStatusName returns and the
// phrase HttpStandardReasonPhrase returns.
struct StatusEntry {
    int Code;
    std::string_view Name;
    std::string_view Phrase;
};

// Sorted by code.
constexpr StatusEntry statusTable[] = {
    {100, "Continue", "Continue"},
    {101, "SwitchingProtocols", "Switching Protocols"},
    {102, "Processing", "Processing"},
    {103, "EarlyHints", "Early Hints"},
    {200, "OK", "OK"},
    {201, "Created", "Created"},
    {202, "Accepted", "Accepted"},
    {203, "NonAuthoritativeInformation", "Non-Authoritative Information"},
    {204, "NoContent", "No Content"},
    {205, "ResetContent", "Reset Content"},
    {206, "PartialContent", "Partial Content"},
    {207, "MultiStatus", "Multi-Status"},
    {208, "AlreadyReported", "Already Reported"},
    {226, "IMUsed", "IM Used"},
    {300, "MultipleChoices", "Multiple Choices"},
    {301, "MovedPermanently", "Moved Permanently"},
    {302, "Found", "Found"},
    {303, "SeeOther", "See Other"},
    {304, "NotModified", "Not Modified"},
    {305, "UseProxy", "Use Proxy"},
    {306, "Unused", ""},
    {307, "TemporaryRedirect", "Temporary Redirect"},
    {308, "PermanentRedirect", "Permanent Redirect"},
    {400, "BadRequest", "Bad Request"},
    {401, "Unauthorized", "Unauthorized"},
    {402, "PaymentRequired", "Payment Required"},
    {403, "Forbidden", "Forbidden"},
    {404, "NotFound", "Not Found"},
    {405, "MethodNotAllowed", "Method Not Allowed"},
    {406, "NotAcceptable", "Not Acceptable"},
    {407, "ProxyAuthenticationRequired", "Proxy Authentication Required"},
    {408, "RequestTimeout", "Request Timeout"},
    {409, "Conflict", "Conflict"},
    {410, "Gone", "Gone"},
    {411, "LengthRequired", "Length Required"},
    {412, "PreconditionFailed", "Precondition Failed"},
    {413, "RequestEntityTooLarge", "Request Entity Too Large"},
    {414, "RequestUriTooLong", "Request-Uri Too Long"},
    {415, "UnsupportedMediaType", "Unsupported Media Type"},
    {416, "RequestedRangeNotSatisfiable", "Requested Range Not Satisfiable"},
    {417, "ExpectationFailed", "Expectation Failed"},
    {421, "MisdirectedRequest", "Misdirected Request"},
    {422, "UnprocessableEntity", "Unprocessable Entity"},
    {423, "Locked", "Locked"},
    {424, "FailedDependency", "Failed Dependency"},
    {426, "UpgradeRequired", "Upgrade Required"},
    {428, "PreconditionRequired", "Precondition Required"},
    {429, "TooManyRequests", "Too Many Requests"},
    {431, "RequestHeaderFieldsTooLarge", "Request Header Fields Too Large"},
    {451, "UnavailableForLegalReasons", "Unavailable For Legal Reasons"},
    {500, "InternalServerError", "Internal Server Error"},
    {501, "NotImplemented", "Not Implemented"},
    {502, "BadGateway", "Bad Gateway"},
    {503, "ServiceUnavailable", "Service Unavailable"},
    {504, "GatewayTimeout", "Gateway Timeout"},
    {505, "HttpVersionNotSupported", "Http Version Not Supported"},
    {506, "VariantAlsoNegotiates", "Variant Also Negotiates"},
    {507, "InsufficientStorage", "Insufficient Storage"},
    {508, "LoopDetected", "Loop Detected"},
    {510, "NotExtended", "Not Extended"},
    {511, "NetworkAuthenticationRequired", "Network Authentication Required"},
};

const StatusEntry* Lookup(int code)
{
    // lower_bound needs the table in ascending code order, and a row added out of order can make
    // codes near it unfindable. It returns the first row whose code is not below the one sought.
    auto it = std::lower_bound(std::begin(statusTable), std::end(statusTable), code,
                               [](const StatusEntry& e, int c) { return e.Code < c; });
    // Both checks are needed: 600 runs past the last row (511) to the end, and 418 stops at 421, a
    // different code; either case gives nullptr.
    return (it != std::end(statusTable) && it->Code == code) ? &*it : nullptr;
}
} // namespace

std::string HttpStatusName(int statusCode)
{
    const StatusEntry* e = Lookup(statusCode);
    // For example, 503 gives "ServiceUnavailable", and 418, absent from the table, gives "418".
    return e ? std::string(e->Name) : std::to_string(statusCode);
}

std::string HttpStandardReasonPhrase(int statusCode)
{
    const StatusEntry* e = Lookup(statusCode);
    // For example, 404 gives "Not Found" and 599 gives an empty string.
    return e ? std::string(e->Phrase) : std::string();
}

} // namespace nm
