// The check of a ZIP entry's name: what it lets through stays below the target folder.
#include "Platform/Zip/EntryPath.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    std::optional<nm::EntryPath> entry = nm::ResolveEntryPath(name);
    if (!entry) return 0;
    const std::filesystem::path& relative = entry->Relative;
    if (relative.has_root_path()) std::abort();
    for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) std::abort();
    if (relative.native().find('\\') != std::string::npos) std::abort();
    return 0;
}
