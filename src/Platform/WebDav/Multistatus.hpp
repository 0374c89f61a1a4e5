#pragma once

#include "Platform/WebDav/WebDavResource.hpp"

#include <string_view>
#include <vector>

namespace nm {

// The resources of a WebDAV multistatus document (RFC 4918, section 13) in document order. Elements
// are matched by namespace, whatever prefixes the server chose. A body that is no readable
// multistatus document gives no resources.
std::vector<WebDavResource> ReadMultistatus(std::string_view xml);

} // namespace nm
