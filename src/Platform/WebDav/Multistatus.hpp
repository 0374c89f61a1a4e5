#pragma once

#include "Platform/WebDav/WebDavResource.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace nm {

// A document past one of MultistatusReader's limits; the message completes "The answer ...".
class MultistatusLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a WebDAV multistatus document (RFC 4918, section 13) fed in pieces and hands over each
// resource as soon as its response element is complete. Of the document it builds only the root and
// the response element under way: what stands outside response elements is passed over, and a
// document type declaration makes the document unreadable (its entities could expand a small
// answer into a large text).
class MultistatusReader {
public:
    using ResourceHandler = std::function<void(WebDavResource&& resource)>;

    // The most bytes of one response element, and of what the parser holds outside one (an open
    // start tag, comment or name). The element's tree takes up to about 40 times as much memory.
    static constexpr std::size_t ElementLimit = 1024 * 1024;
    // The most bytes of a whole document; far above the listing of a folder of 100,000 files.
    static constexpr std::size_t DocumentLimit = 256 * 1024 * 1024;

    explicit MultistatusReader(ResourceHandler onResource);
    ~MultistatusReader();
    MultistatusReader(const MultistatusReader&) = delete;
    MultistatusReader& operator=(const MultistatusReader&) = delete;

    // Raises what the handler raised, and MultistatusLimitError past a limit.
    void Feed(std::string_view piece);
    // Ends the document: true when it was a readable multistatus document. When it was not, the
    // resources handed over so far are to be disregarded.
    bool Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The resources of a whole multistatus document in document order. A body that is no readable
// multistatus document gives no resources; one past a limit raises MultistatusLimitError.
std::vector<WebDavResource> ReadMultistatus(std::string_view xml);

} // namespace nm
