/*
 * Connects the command-line pieces. Invoke first looks for a completion directive in the first
 * argument and, if it finds one, prints completions and stops. Otherwise it expands response
 * files, parses the words and picks one result in this order: errors, help, version, then the
 * command's action. An ArgumentError from expanding response files becomes one parse error. An
 * exception from the action becomes exit code 1.
 */
#include "Platform/CommandLine/CommandLine.hpp"

#include "Platform/CommandLine/HelpText.hpp"
#include "Platform/CommandLine/Parser.hpp"
#include "Platform/CommandLine/ResponseFiles.hpp"
#include "Platform/CommandLine/SimilarNames.hpp"
#include "Platform/CommandLine/SuggestDirective.hpp"
#include "Platform/Errors.hpp"
#include "Platform/ExceptionText.hpp"

namespace nm::cli {

namespace {

ParseOutcome ParseArguments(const RootCommand& command, const std::vector<std::string>& args)
{
    try {
        // Expansion runs before parsing, so words read from response files are parsed just like
        // typed ones.
        return Parse(command, ExpandResponseFiles(args));
    } catch (const ArgumentError& error) {
        // A failed expansion yields an outcome with only this error and no unmatched words, so no
        // suggestions are printed for it.
        ParseOutcome outcome;
        outcome.errors.emplace_back(error.what());
        return outcome;
    }
}

void ReportErrors(const RootCommand& command, const ParseOutcome& outcome, std::ostream& out, std::ostream& err)
{
    // Only unmatched words that have close option names get a suggestion block. Other unmatched
    // words show up only through their error message.
    for (const std::string& word : outcome.unmatched) {
        std::vector<std::string> similar = SimilarOptionNames(command, word);
        if (similar.empty()) continue;
        out << "'" << word << "' was not matched. Did you mean one of the following?\n";
        for (const std::string& name : similar)
            out << name << '\n';
    }
    for (const std::string& error : outcome.errors)
        err << error << '\n';
    WriteHelp(command, out);
}

int RunAction(const RootCommand& command, const ParseResult& result, std::ostream& err)
{
    // A command with no action succeeds and does nothing.
    if (!command.GetAction()) return 0;
    try {
        command.GetAction()(result);
        return 0;
    } catch (...) {
        err << "Unhandled exception: " << DescribeException(std::current_exception()) << '\n';
        return 1;
    }
}

} // namespace

int Invoke(const RootCommand& command, const std::vector<std::string>& args, std::string_view version,
           std::ostream& out, std::ostream& err)
{
    if (!args.empty()) {
        // Only the first argument can be a directive. The remaining arguments are the line being
        // completed and are never parsed, so they produce no errors.
        if (std::optional<SuggestDirective> directive = ReadSuggestDirective(args.front())) {
            for (const std::string& word : Completions(command, *directive, {args.begin() + 1, args.end()}))
                out << word << '\n';
            return 0;
        }
    }
    ParseOutcome outcome = ParseArguments(command, args);
    // Errors are checked before help, so a line such as "--help --bogus" exits with 1, even though
    // the help text is still printed by ReportErrors.
    if (!outcome.errors.empty()) {
        ReportErrors(command, outcome, out, err);
        return 1;
    }
    if (outcome.helpRequested) {
        WriteHelp(command, out);
        return 0;
    }
    if (outcome.versionRequested) {
        out << version << '\n';
        return 0;
    }
    return RunAction(command, outcome.result, err);
}

} // namespace nm::cli
