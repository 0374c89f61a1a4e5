#pragma once

#include "Platform/CommandLine/ParseResult.hpp"
#include "Platform/CommandLine/RootCommand.hpp"

#include <string>
#include <vector>

namespace nm::cli {

struct ParseOutcome {
    ParseResult result;
    // One message per fault, in the order found; empty when the words parsed.
    std::vector<std::string> errors;
    // The words that named no option.
    std::vector<std::string> unmatched;
    bool helpRequested = false;
    bool versionRequested = false;
};

// Reads the words (response files already expanded) against the command's options. An option
// given twice is an error; a string option's value may not be a word that names an option.
ParseOutcome Parse(const RootCommand& command, const std::vector<std::string>& words);

} // namespace nm::cli
