#pragma once

#include "Platform/CommandLine/Option.hpp"
#include "Platform/CommandLine/ParseResult.hpp"
#include "Platform/CommandLine/RootCommand.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nm::cli {

// Parses the arguments (without the program name) against the command and runs what they ask for;
// the result is the process exit code.
// - "[suggest]" / "[suggest:N]" first: completions to out, one per line; 0.
// - "@file": replaced by the file's tokens (see ResponseFiles.hpp).
// - Parse errors: suggestions for unrecognised words to out, the errors to err, the help to out; 1.
// - Help: the help text to out; 0. "--version" alone: the version to out; 0.
// - Otherwise the action runs: 0, or 1 with the exception's text on err when one escapes it.
int Invoke(const RootCommand& command, const std::vector<std::string>& args, std::string_view version,
           std::ostream& out, std::ostream& err);

} // namespace nm::cli
