#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

class RootCommand;

// The options every command has besides its own.
inline constexpr std::string_view HelpName = "--help";
inline constexpr std::array<std::string_view, 4> HelpAliases = {"-?", "-h", "/?", "/h"};
inline constexpr std::string_view HelpDescription = "Show help and usage information";
inline constexpr std::string_view VersionName = "--version";
inline constexpr std::string_view VersionDescription = "Show version information";

bool IsHelpWord(std::string_view word);

// The command's option names, then help and version: one name per option.
std::vector<std::string> OptionNames(const RootCommand& command);
// As OptionNames, with the help aliases as well: every word that names an option.
std::vector<std::string> OptionWords(const RootCommand& command);
bool IsOptionWord(const RootCommand& command, std::string_view word);

} // namespace nm::cli
