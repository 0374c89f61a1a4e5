// The WebDAV multistatus reader and what the mirror reads of its resources: any answer body gives
// resources or none, never a crash; names and decoded texts stay valid.
#include "Platform/WebDav/Multistatus.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& resource : nm::ReadMultistatus(body)) {
        // A name never keeps a path separator of the address it came from.
        if (nm::LastSegmentName(resource.Uri).find('/') != std::string::npos) std::abort();
        for (const auto& property : resource.Properties)
            if (nm::XmlInnerText(property.Value).size() > property.Value.size()) std::abort();
    }
    return 0;
}
