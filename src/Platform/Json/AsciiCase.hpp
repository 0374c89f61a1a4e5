#pragma once

#include <algorithm>
#include <string_view>

namespace nm {

// Equal when the texts differ at most in the letter case of ASCII letters (byte by byte; other
// bytes must match exactly).
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace nm
