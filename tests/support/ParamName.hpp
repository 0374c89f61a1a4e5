// Readable, stable names for the cases of parameterised tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nm::test {

// The case's position in its table, then the letters and digits of a text that describes it, each
// run of other characters as one "_", cut at 48 characters: ParamName(3, "--no-self-update") is
// "3_no_self_update". A text without letters or digits is spelled out: "-?" gives "4_Dash_Question".
std::string ParamName(std::size_t index, std::string_view text);
// The same for a list of arguments, joined by blanks; "none" for an empty list.
std::string ParamName(std::size_t index, const std::vector<std::string>& args);

} // namespace nm::test
