/*
 * Handles shell completion requests. ReadSuggestDirective recognises "[suggest]" or "[suggest:N]".
 * Completions then finds the word under the cursor and returns every option word, help aliases
 * included, that starts with it, sorted.
 */
#include "Platform/CommandLine/SuggestDirective.hpp"

#include "Platform/CommandLine/StandardOptions.hpp"

#include <algorithm>
#include <charconv>

namespace nm::cli {

namespace {

std::string WordUnderCursor(const SuggestDirective& directive, const std::vector<std::string>& args)
{
    // Without a position the whole last argument is the prefix. With no arguments the prefix is
    // empty, so every option word is offered.
    if (!directive.position) return args.empty() ? std::string() : args.back();
    std::string line;
    for (const std::string& arg : args)
        line += (line.empty() ? "" : " ") + arg;
    // A position past the end is clamped. For example, args {"--po", "x"} join to "--po x",
    // position 4 gives "--po", and position 5 gives "--po ", whose empty last word matches
    // everything.
    line.resize(std::min(*directive.position, line.size()));
    size_t blank = line.rfind(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

} // namespace

std::optional<SuggestDirective> ReadSuggestDirective(std::string_view word)
{
    constexpr std::string_view name = "[suggest";
    if (!word.starts_with(name) || !word.ends_with(']')) return std::nullopt;
    std::string_view rest = word.substr(name.size(), word.size() - name.size() - 1);
    if (rest.empty()) return SuggestDirective{};
    // "[suggest:]" and any text not starting with ':' are not directives.
    if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
    size_t position = 0;
    // from_chars into an unsigned type rejects a sign and reports overflow as an error. Together
    // with the end check, "[suggest:-1]", "[suggest:1x]" and huge numbers are all refused.
    auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), position);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return SuggestDirective{position};
}

std::vector<std::string> Completions(const RootCommand& command, const SuggestDirective& directive,
                                     const std::vector<std::string>& args)
{
    const std::string prefix = WordUnderCursor(directive, args);
    std::vector<std::string> words = OptionWords(command);
    // Matching is case-sensitive.
    std::erase_if(words, [&](const std::string& word) { return !word.starts_with(prefix); });
    std::sort(words.begin(), words.end());
    return words;
}

} // namespace nm::cli
