#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

class RootCommand;

// "[suggest]" or "[suggest:N]" before the arguments: complete the word under the cursor.
struct SuggestDirective {
    // Cursor position in the arguments joined by single blanks; none means the end of the last one.
    std::optional<size_t> position;
};

// The directive a word spells, or none for any other word (a malformed position included).
std::optional<SuggestDirective> ReadSuggestDirective(std::string_view word);

// The option words that begin with the word under the cursor, sorted.
std::vector<std::string> Completions(const RootCommand& command, const SuggestDirective& directive,
                                     const std::vector<std::string>& args);

} // namespace nm::cli
