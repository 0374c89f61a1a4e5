/*
 * Gives typed access to the values found by the parser, keyed by option name. Each getter checks
 * that the option's kind matches the type asked for before looking it up.
 */
#include "Platform/CommandLine/ParseResult.hpp"

#include "Platform/Errors.hpp"

namespace nm::cli {

ParseResult::ParseResult(std::map<std::string, Value, std::less<>> values) : values_(std::move(values)) {}

std::optional<std::string> ParseResult::GetString(const Option& option) const
{
    const Value* value = Find(option, OptionKind::String);
    // Parse stores a string for String options and a bool for Bool options, so the std::get picks
    // the alternative the parser filled in.
    return value ? std::optional(std::get<std::string>(*value)) : std::nullopt;
}

std::optional<bool> ParseResult::GetBool(const Option& option) const
{
    const Value* value = Find(option, OptionKind::Bool);
    return value ? std::optional(std::get<bool>(*value)) : std::nullopt;
}

const ParseResult::Value* ParseResult::Find(const Option& option, OptionKind expected) const
{
    // The kind is checked before the lookup, so asking for the wrong type throws even when the
    // option was not given.
    if (option.Kind() != expected)
        throw ArgumentError("option '" + option.Name() + "' is not a " +
                            (expected == OptionKind::Bool ? "boolean" : "string") + " option");
    // The lookup uses the exact name, so an Option object with the same name and kind as a
    // registered one finds its value.
    auto found = values_.find(option.Name());
    return found == values_.end() ? nullptr : &found->second;
}

} // namespace nm::cli
