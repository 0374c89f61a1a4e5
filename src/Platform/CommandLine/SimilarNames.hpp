#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

class RootCommand;

// Option names close to a word that named none, the closest first. Names are compared without
// their leading '-' or '/', without case and without an "=value" or ":value" part of the word.
std::vector<std::string> SimilarOptionNames(const RootCommand& command, std::string_view word);

} // namespace nm::cli
