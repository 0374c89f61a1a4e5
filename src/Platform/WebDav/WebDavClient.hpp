#pragma once

#include "Platform/Http/HttpRequest.hpp"
#include "Platform/WebDav/WebDavResource.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nm {

class HttpClient;

// The properties a PROPFIND asks for by name, with the prefixes bound on the request's root.
struct PropfindParameters {
    // Prefix and namespace URI; "DAV:" is always bound to "D".
    std::vector<std::pair<std::string, std::string>> Namespaces{};
    std::vector<XmlName> Properties{};
};

struct PropfindResponse {
    int StatusCode = 0;
    // The reason phrase of the answer.
    std::string Description{};
    // False when a successful answer's body was no readable multistatus document.
    bool Readable = true;

    bool IsSuccessful() const { return StatusCode >= 200 && StatusCode <= 299; }
    // "PROPFIND WebDAV response - StatusCode: 207, Description: Multi-Status"
    std::string ToString() const;
};

// A WebDAV client (RFC 4918) that sends its requests through an HTTP client, so that client's base
// address, default headers and handler chain apply. Safe to use from several threads at once.
class WebDavClient {
public:
    explicit WebDavClient(HttpClient& client) : client_(client) {}

    HttpClient& Client() const { return client_; }

    // One PROPFIND with "Depth: 1". The resources of a successful answer go to onResource in answer
    // order as they are read, none kept; when the answer turns out unreadable, those handed over are to
    // be disregarded. Throws what the HTTP client throws for a failed exchange (the time limit covers
    // the wait for the headers and each wait for more of the body), and HttpRequestError for an answer
    // past the multistatus reader's limits; any status is an answer.
    PropfindResponse Propfind(std::string_view uri, const PropfindParameters& parameters,
                              const std::function<void(WebDavResource&&)>& onResource) const;

    // The GET of a resource's raw content ("Translate: f"), to be sent streamed through Client().
    static HttpRequest GetRawFileRequest(std::string uri);

    // The XML body of a PROPFIND for these parameters.
    static std::string PropfindBody(const PropfindParameters& parameters);

private:
    HttpClient& client_;
};

} // namespace nm
