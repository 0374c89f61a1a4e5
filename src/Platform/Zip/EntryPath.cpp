#include "Platform/Zip/EntryPath.hpp"

#include <vector>

namespace nm {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::optional<EntryPath> ResolveEntryPath(std::string_view name)
{
    if (!name.empty() && IsSeparator(name.front())) return std::nullopt;
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return std::nullopt;

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    EntryPath result;
    result.IsDirectory = !name.empty() && IsSeparator(name.back());
    for (const auto part : parts)
        result.Relative /= std::filesystem::path(part);
    return result;
}

} // namespace nm
