// The forum's date form "yyyy-MM-dd HH:mm:ss": a text it reads is written back unchanged.
#include "Platform/Errors.hpp"
#include "Service/Forum/ForumDateTimeConverter.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nm::ForumDateTime value;
    try {
        value = nm::ForumDateTimeConverter::Parse(text);
    } catch (const nm::FormatError&) {
        return 0;
    }
    if (nm::ForumDateTimeConverter::Format(value) != text) std::abort();
    return 0;
}
