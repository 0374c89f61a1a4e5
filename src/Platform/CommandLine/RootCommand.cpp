/*
 * Holds the single command's options and action. Add rejects empty names and any name that is
 * already an option word, so no two options can share a name.
 */
#include "Platform/CommandLine/RootCommand.hpp"

#include "Platform/CommandLine/StandardOptions.hpp"
#include "Platform/Errors.hpp"

#include <cerrno>

namespace nm::cli {

RootCommand::RootCommand(std::string description)
    : description_(std::move(description)), name_(program_invocation_short_name)
{
}

void RootCommand::Add(const Option& option)
{
    if (option.Name().empty()) throw ArgumentError("option name is empty");
    // IsOptionWord covers the existing options, the help aliases, --help and --version, so none of
    // these can be registered again.
    if (IsOptionWord(*this, option.Name())) throw ArgumentError("option name '" + option.Name() + "' is already taken");
    options_.push_back(option);
}

void RootCommand::SetAction(Action action)
{
    action_ = std::move(action);
}

const Option* RootCommand::Find(std::string_view name) const
{
    // The search is linear and case-sensitive.
    for (const Option& option : options_)
        if (option.Name() == name) return &option;
    return nullptr;
}

} // namespace nm::cli
