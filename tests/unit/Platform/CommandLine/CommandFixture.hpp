#pragma once

#include "Platform/CommandLine/CommandLine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nm::cli::test {

// The arguments as a test's name shows them.
inline std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "]";
    return text;
}

// The launcher's two options on a command whose action records what it was given.
class CommandFixture {
protected:
    CommandFixture()
    {
        command.Add(updatedFrom);
        command.Add(noSelfUpdate);
        command.SetAction([this](const ParseResult& result) {
            ++runs;
            updated = result.GetString(updatedFrom);
            flag = result.GetBool(noSelfUpdate);
        });
    }

    int InvokeWith(const std::vector<std::string>& args) { return Invoke(command, args, "1.2.3.4", out, err); }

    Option updatedFrom{"--updated-from", "Die vorherige Version", OptionKind::String};
    Option noSelfUpdate{"--no-self-update", "Kein Selbst-Update", OptionKind::Bool};
    RootCommand command{"Test command"};
    std::ostringstream out;
    std::ostringstream err;
    int runs = 0;
    std::optional<std::string> updated;
    std::optional<bool> flag;
};

} // namespace nm::cli::test
