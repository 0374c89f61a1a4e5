#pragma once

#include <string>
#include <string_view>

namespace nm::cli {

// ASCII case folding, enough for option names and "true"/"false".
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

} // namespace nm::cli
