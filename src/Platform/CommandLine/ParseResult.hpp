#pragma once

#include "Platform/CommandLine/Option.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nm::cli {

// The values of the options given on a command line; an option not given has no value.
class ParseResult {
public:
    using Value = std::variant<std::string, bool>;

    ParseResult() = default;
    // Values by option name.
    explicit ParseResult(std::map<std::string, Value, std::less<>> values);

    // Throw ArgumentError when the option is of the other kind.
    std::optional<std::string> GetString(const Option& option) const;
    std::optional<bool> GetBool(const Option& option) const;

private:
    const Value* Find(const Option& option, OptionKind expected) const;

    std::map<std::string, Value, std::less<>> values_;
};

} // namespace nm::cli
