/*
 * Defines which words the built-in help and version options own and lists every option word of a
 * command. The parser, help text, suggestions and completions all use these lists.
 */
#include "Platform/CommandLine/StandardOptions.hpp"

#include "Platform/CommandLine/RootCommand.hpp"

#include <algorithm>

namespace nm::cli {

bool IsHelpWord(std::string_view word)
{
    // The comparison is exact and case-sensitive, so "-H" or "--HELP" is not a help word.
    return word == HelpName || std::find(HelpAliases.begin(), HelpAliases.end(), word) != HelpAliases.end();
}

std::vector<std::string> OptionNames(const RootCommand& command)
{
    std::vector<std::string> names;
    for (const Option& option : command.Options())
        names.push_back(option.Name());
    // Help and version always come after the command's own options.
    names.emplace_back(HelpName);
    names.emplace_back(VersionName);
    return names;
}

std::vector<std::string> OptionWords(const RootCommand& command)
{
    std::vector<std::string> words = OptionNames(command);
    words.insert(words.end(), HelpAliases.begin(), HelpAliases.end());
    return words;
}

bool IsOptionWord(const RootCommand& command, std::string_view word)
{
    // The check is exact. An inline value such as "--port=1" is not an option word here.
    return IsHelpWord(word) || word == VersionName || command.Find(word) != nullptr;
}

} // namespace nm::cli
