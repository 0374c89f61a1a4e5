/*
 * Builds the XML body of a WebDAV PROPFIND from the requested property names and sends it with
 * "Depth: 1" through the shared HTTP client. The answer's body is streamed piece by piece into a
 * MultistatusReader, which hands each resource to the caller's callback as it is read. The reader
 * is made only for a successful status, so whether it exists after Send decides whether a
 * readability verdict is taken. Prefixes come from the parameters, with "DAV:" fixed to "D", and a
 * property whose namespace has no binding stops the body from being built.
 */
#include "Platform/WebDav/WebDavClient.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/WebDav/Multistatus.hpp"

#include <algorithm>
#include <optional>

namespace nm {

namespace {
constexpr const char* davNamespace = "DAV:";

// Escapes the characters that would end or break a double-quoted attribute value; every other
// character is copied as it is.
std::string EscapeAttribute(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "DAV:" is always "D"; otherwise the first binding with that URI wins, and an unbound URI throws
// ArgumentError before any request is sent.
std::string PrefixOf(const PropfindParameters& parameters, const std::string& ns)
{
    if (ns == davNamespace) return "D";
    auto found = std::find_if(parameters.Namespaces.begin(), parameters.Namespaces.end(),
                              [&](const auto& binding) { return binding.second == ns; });
    if (found == parameters.Namespaces.end())
        throw ArgumentError("The PROPFIND property namespace '" + ns + "' has no prefix");
    return found->first;
}
} // namespace

std::string PropfindResponse::ToString() const
{
    return "PROPFIND WebDAV response - StatusCode: " + std::to_string(StatusCode) + ", Description: " + Description;
}

std::string WebDavClient::PropfindBody(const PropfindParameters& parameters)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propfind xmlns:D=\"DAV:\"";
    for (const auto& [prefix, ns] : parameters.Namespaces)
        body += " xmlns:" + prefix + "=\"" + EscapeAttribute(ns) + "\"";
    body += "><D:prop>";
    for (const auto& property : parameters.Properties)
        body.append("<")
            .append(PrefixOf(parameters, property.Namespace))
            .append(":")
            .append(property.LocalName)
            .append(" />");
    body += "</D:prop></D:propfind>";
    return body;
}

PropfindResponse WebDavClient::Propfind(std::string_view uri, const PropfindParameters& parameters,
                                        const std::function<void(WebDavResource&&)>& onResource) const
{
    HttpRequest request{.Method = "PROPFIND",
                        .Uri = std::string(uri),
                        .Content = HttpContent::Text(PropfindBody(parameters), "application/xml")};
    // Depth 1 asks for the addressed resource and its direct members only.
    request.Headers.Set("Depth", "1");
    std::optional<MultistatusReader> reader;
    HttpResponse answer = client_.Send(std::move(request), [&](const HttpResponse& head) -> HttpBodySink {
        // A failed status gets no body sink, so no reader is made and Readable keeps its default
        // true.
        if (!head.IsSuccessStatusCode()) return {};
        reader.emplace(onResource);
        // The sink holds reader by reference, which stays valid because Send returns before this
        // frame ends.
        return [&reader, address = head.RequestUri](std::string_view piece) {
            try {
                reader->Feed(piece);
            } catch (const MultistatusLimitError& error) {
                // Reader limit errors are rethrown as HttpRequestError naming the request URI.
                throw HttpRequestError("The answer to PROPFIND '" + address + "' " + error.what());
            }
        };
    });
    PropfindResponse response{.StatusCode = answer.StatusCode, .Description = answer.ReasonPhrase};
    // Finish reports whether the pieces fed so far formed a readable multistatus document.
    if (reader) response.Readable = reader->Finish();
    return response;
}

HttpRequest WebDavClient::GetRawFileRequest(std::string uri)
{
    HttpRequest request{.Method = "GET", .Uri = std::move(uri)};
    request.Headers.Set("Translate", "f");
    return request;
}

} // namespace nm
