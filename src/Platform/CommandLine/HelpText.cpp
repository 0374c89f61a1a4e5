/*
 * Builds the help screen. It first gathers two-column rows: the command's own options, then help,
 * then version. It then finds the widest left column and pads every row to that width.
 */
#include "Platform/CommandLine/HelpText.hpp"

#include "Platform/CommandLine/RootCommand.hpp"
#include "Platform/CommandLine/StandardOptions.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace nm::cli {

namespace {

std::string HelpWords()
{
    std::string words;
    // Produces "-?, -h, /?, /h, --help": the aliases in array order, then the main name.
    for (std::string_view alias : HelpAliases)
        words += std::string(alias) + ", ";
    return words + std::string(HelpName);
}

// The left column: how the option is written, with a placeholder for its value.
std::string Usage(const Option& option)
{
    if (option.Kind() == OptionKind::Bool) return option.Name();
    // The placeholder is the name without its leading dashes or slashes, e.g. "--port" becomes
    // "--port <port>". A name made only of those characters gets "<value>".
    size_t start = option.Name().find_first_not_of("-/");
    return option.Name() + " <" + (start == std::string::npos ? "value" : option.Name().substr(start)) + ">";
}

} // namespace

void WriteHelp(const RootCommand& command, std::ostream& out)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : command.Options())
        rows.emplace_back(Usage(option), option.Description());
    rows.emplace_back(HelpWords(), HelpDescription);
    rows.emplace_back(VersionName, VersionDescription);
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());

    out << "Description:\n  " << command.Description() << "\n\n";
    out << "Usage:\n  " << command.Name() << " [options]\n\n";
    out << "Options:\n";
    for (const auto& [usage, description] : rows)
        out << "  " << usage << std::string(width - usage.size() + 2, ' ') << description << '\n';
}

} // namespace nm::cli
