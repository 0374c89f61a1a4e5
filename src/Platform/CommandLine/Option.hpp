#pragma once

#include <string>
#include <utility>

namespace nm::cli {

enum class OptionKind {
    // Takes exactly one value: "--name value" or "--name=value".
    String,
    // A flag: alone it means true; an explicit "true" or "false" (any case) may follow.
    Bool,
};

// A named option of a command, without aliases or default.
class Option {
public:
    Option(std::string name, std::string description, OptionKind kind)
        : name_(std::move(name)), description_(std::move(description)), kind_(kind)
    {
    }

    const std::string& Name() const { return name_; }
    const std::string& Description() const { return description_; }
    OptionKind Kind() const { return kind_; }

private:
    std::string name_;
    std::string description_;
    OptionKind kind_;
};

} // namespace nm::cli
