#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

// The tokens of a response file's text: words split on white space, a double-quoted part kept whole
// (without its quotes, up to the end of its line at most), lines whose first non-blank is '#' left out.
std::vector<std::string> TokenizeResponseText(std::string_view text);

// Replaces every argument that begins with '@' by the tokens of the file it names, also inside
// response files. Throws ArgumentError naming the file when it is missing, unreadable or includes
// itself.
std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args);

} // namespace nm::cli
