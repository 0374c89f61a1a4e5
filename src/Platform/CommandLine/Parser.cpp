/*
 * Turns the argument words into a ParseOutcome in a single left-to-right pass. WordReader keeps a
 * cursor into the word list. Each word is checked in order as a help word, the version word, or an
 * option. A String option may take the next word as its value, and a Bool option may also consume
 * the word after it. Errors are collected rather than thrown, so one pass reports every fault it
 * finds.
 */
#include "Platform/CommandLine/Parser.hpp"

#include "Platform/CommandLine/StandardOptions.hpp"
#include "Platform/CommandLine/TextCase.hpp"

#include <optional>

namespace nm::cli {

namespace {

struct Match {
    const Option* option = nullptr;
    std::optional<std::string> inlineValue;
};

// "--name", "--name=value" or "--name:value".
Match MatchOption(const RootCommand& command, const std::string& word)
{
    // An exact match is tried first, so an option whose name itself contains '=' or ':' still
    // matches as a whole.
    if (const Option* option = command.Find(word)) return {option, std::nullopt};
    // The first separator decides. For example, "--port=80" splits into Find("--port") with the
    // value "80", and "--a:b=c" splits at ':' with the value "b=c".
    size_t separator = word.find_first_of("=:");
    if (separator == std::string::npos) return {};
    if (const Option* option = command.Find(std::string_view(word).substr(0, separator)))
        return {option, word.substr(separator + 1)};
    return {};
}

std::optional<bool> ParseBool(std::string_view text)
{
    if (EqualsIgnoreCase(text, "true")) return true;
    if (EqualsIgnoreCase(text, "false")) return false;
    return std::nullopt;
}

class WordReader {
public:
    WordReader(const RootCommand& command, const std::vector<std::string>& words) : command_(command), words_(words) {}

    ParseOutcome Read()
    {
        // next_ is advanced before ReadWord, so ReadString and ReadBool see the following word at
        // words_[next_] and may consume it.
        while (next_ < words_.size())
            ReadWord(words_[next_++]);
        // This counts all words, so "--version" together with anything else is an error, even a
        // second "--version".
        if (outcome_.versionRequested && words_.size() > 1)
            outcome_.errors.push_back("Option '" + std::string(VersionName) +
                                      "' cannot be combined with other arguments.");
        outcome_.result = ParseResult(std::move(values_));
        // The outcome is moved out, so Read is meant to be called once on each WordReader.
        return std::move(outcome_);
    }

private:
    void ReadWord(const std::string& word)
    {
        // Help and version words are checked before options. Add rejects these names, so they can
        // never belong to a command option.
        if (IsHelpWord(word)) {
            outcome_.helpRequested = true;
            return;
        }
        if (word == VersionName) {
            outcome_.versionRequested = true;
            return;
        }
        Match match = MatchOption(command_, word);
        // An unrecognised word is recorded twice: as an error, and in unmatched so that
        // ReportErrors can suggest similar names.
        if (!match.option) {
            outcome_.unmatched.push_back(word);
            outcome_.errors.push_back("Unrecognized command or argument '" + word + "'.");
            return;
        }
        const Option& option = *match.option;
        std::optional<ParseResult::Value> value = option.Kind() == OptionKind::String
                                                      ? ReadString(option, std::move(match.inlineValue))
                                                      : ReadBool(option, std::move(match.inlineValue));
        // No value means the error was already recorded. Nothing is stored, so a later occurrence
        // of the same option is not reported as a duplicate.
        if (!value) return;
        // emplace keeps the first value. For example, "--port 1 --port 2" stores "1" and adds a
        // duplicate error.
        if (!values_.emplace(option.Name(), std::move(*value)).second)
            outcome_.errors.push_back("Option '" + option.Name() + "' was given more than once.");
    }

    std::optional<ParseResult::Value> ReadString(const Option& option, std::optional<std::string> inlineValue)
    {
        // An inline value is used even when it is empty, so "--name=" gives "".
        if (inlineValue) return std::move(*inlineValue);
        // The next word is taken unless it exactly names an option. A value such as "-5" is
        // therefore accepted, while "--port --help" reports a missing value.
        if (next_ < words_.size() && !IsOptionWord(command_, words_[next_])) return words_[next_++];
        outcome_.errors.push_back("Required argument missing for option: '" + option.Name() + "'.");
        return std::nullopt;
    }

    // A following word is the flag's value unless it looks like an option.
    std::optional<ParseResult::Value> ReadBool(const Option& option, std::optional<std::string> inlineValue)
    {
        std::optional<std::string> text = std::move(inlineValue);
        // A word starting with '-' is never taken as the flag's value. For example, "--flag false"
        // gives false, while "--flag -x" leaves "-x" to be read as its own word.
        if (!text && next_ < words_.size() && !words_[next_].starts_with('-') && !IsOptionWord(command_, words_[next_]))
            text = words_[next_++];
        if (!text) return true;
        if (std::optional<bool> flag = ParseBool(*text)) return *flag;
        // A following word that is neither true nor false is still consumed. For example, "--flag
        // yes" reports this error rather than an unrecognised "yes".
        outcome_.errors.push_back("Cannot parse argument '" + *text + "' for option '" + option.Name() +
                                  "' as expected type 'bool' (true or false).");
        return std::nullopt;
    }

    const RootCommand& command_;
    const std::vector<std::string>& words_;
    size_t next_ = 0;
    std::map<std::string, ParseResult::Value, std::less<>> values_;
    ParseOutcome outcome_;
};

} // namespace

ParseOutcome Parse(const RootCommand& command, const std::vector<std::string>& words)
{
    return WordReader(command, words).Read();
}

} // namespace nm::cli
