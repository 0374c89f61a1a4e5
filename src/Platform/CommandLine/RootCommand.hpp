#pragma once

#include "Platform/CommandLine/Option.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

class ParseResult;

using Action = std::function<void(const ParseResult&)>;

// The one command of a program: its description, its options and its action.
class RootCommand {
public:
    explicit RootCommand(std::string description);

    // Throws ArgumentError when the name is empty or already taken (the help and version names included).
    void Add(const Option& option);
    void SetAction(Action action);

    const std::string& Description() const { return description_; }
    // The program's name as invoked, for the usage line.
    const std::string& Name() const { return name_; }
    const std::vector<Option>& Options() const { return options_; }
    const Action& GetAction() const { return action_; }

    // The option with this exact name, or null.
    const Option* Find(std::string_view name) const;

private:
    std::string description_;
    std::string name_;
    std::vector<Option> options_;
    Action action_;
};

} // namespace nm::cli
