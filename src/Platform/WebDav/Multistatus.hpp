#pragma once

#include "Platform/WebDav/WebDavResource.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace nm {

// Reads a WebDAV multistatus document (RFC 4918, section 13) fed in pieces and hands over each
// resource as soon as its response element is complete, holding no more of the document than that
// element. Elements are matched by namespace, whatever prefixes the server chose.
class MultistatusReader {
public:
    using ResourceHandler = std::function<void(WebDavResource&& resource)>;

    explicit MultistatusReader(ResourceHandler onResource);
    ~MultistatusReader();
    MultistatusReader(const MultistatusReader&) = delete;
    MultistatusReader& operator=(const MultistatusReader&) = delete;

    // Raises what the handler raised.
    void Feed(std::string_view piece);
    // Ends the document: true when it was a readable multistatus document. When it was not, the
    // resources handed over so far are to be disregarded.
    bool Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The resources of a whole multistatus document in document order. A body that is no readable
// multistatus document gives no resources.
std::vector<WebDavResource> ReadMultistatus(std::string_view xml);

} // namespace nm
