/*
 * Tests Invoke on the fixture's command and its two options. It covers parsed values reaching the
 * action; parse errors, which go to standard error with the help on standard output and exit code
 * 1; the help and version aliases; and exceptions thrown by the action. Each parameterized case is
 * named through ParamName and printed with Joined, so a failure shows its arguments.
 */
#include "CommandFixture.hpp"

#include "ParamName.hpp"
#include "Platform/CommandLine/HelpText.hpp"
#include "Platform/Errors.hpp"

#include <stdexcept>

namespace nm::cli::test {
namespace {

using Args = std::vector<std::string>;

// Renders the help separately so that Invoke's output can be compared against it.
std::string HelpOf(const RootCommand& command)
{
    std::ostringstream help;
    WriteHelp(command, help);
    return help.str();
}

class InvokeTest : public CommandFixture, public ::testing::Test {};

// One accepted command line, with the values the action must receive; nullopt means the option was
// absent.
struct ValueCase {
    Args args;
    std::optional<std::string> updated;
    std::optional<bool> flag;
};

// gtest finds PrintTo by argument-dependent lookup and uses it to show the case in failure
// messages.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << Joined(c.args);
}

class ValueTest : public CommandFixture, public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, ActionReceivesTheValues)
{
    EXPECT_EQ(InvokeWith(GetParam().args), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(updated, GetParam().updated);
    EXPECT_EQ(flag, GetParam().flag);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

// Accepted forms: a value after a space, '=' or ':'; bool values in any letter case; a bare bool
// meaning true; an empty string value; a value starting with '-' that names no option; and options
// in either order.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ValueTest,
    ::testing::Values(ValueCase{{}, std::nullopt, std::nullopt}, ValueCase{{"--no-self-update"}, std::nullopt, true},
                      ValueCase{{"--no-self-update", "true"}, std::nullopt, true},
                      ValueCase{{"--no-self-update", "false"}, std::nullopt, false},
                      ValueCase{{"--no-self-update", "TRUE"}, std::nullopt, true},
                      ValueCase{{"--no-self-update", "False"}, std::nullopt, false},
                      ValueCase{{"--no-self-update=false"}, std::nullopt, false},
                      ValueCase{{"--no-self-update:FALSE"}, std::nullopt, false},
                      ValueCase{{"--updated-from", "0.7.1.0"}, "0.7.1.0", std::nullopt},
                      ValueCase{{"--updated-from=0.7.1.0"}, "0.7.1.0", std::nullopt},
                      ValueCase{{"--updated-from:0.7.1.0"}, "0.7.1.0", std::nullopt},
                      ValueCase{{"--updated-from="}, "", std::nullopt},
                      ValueCase{{"--updated-from", ""}, "", std::nullopt},
                      ValueCase{{"--updated-from", "-1"}, "-1", std::nullopt},
                      ValueCase{{"--updated-from", "a=b:c"}, "a=b:c", std::nullopt},
                      ValueCase{{"--updated-from", "0.7.1.0", "--no-self-update"}, "0.7.1.0", true},
                      ValueCase{{"--no-self-update", "--updated-from", "0.7.1.0"}, "0.7.1.0", true},
                      ValueCase{{"--no-self-update", "false", "--updated-from=x"}, "x", false}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.args); });

// One rejected command line, with an error line that standard error must contain.
struct ErrorCase {
    Args args;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << Joined(c.args);
}

class ParseErrorTest : public CommandFixture, public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ReportsTheErrorAndTheHelpWithoutRunningTheAction)
{
    EXPECT_EQ(InvokeWith(GetParam().args), 1);
    EXPECT_EQ(runs, 0);
    // The expected text must be followed by a newline, so a longer message that merely starts with
    // it does not pass.
    EXPECT_NE(err.str().find(GetParam().error + "\n"), std::string::npos) << err.str();
    const std::string help = HelpOf(command);
    // The help must be the tail of standard output; anything before it, such as suggestions, is
    // allowed.
    ASSERT_GE(out.str().size(), help.size());
    EXPECT_EQ(out.str().substr(out.str().size() - help.size()), help);
}

// A value that is an option name or a help alias counts as missing, unlike "-1" above. Repeating
// an option fails even when the bool value is given only once. A name cut short is not matched.
// --version must stand alone. Bracketed words are plain unrecognized arguments.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseErrorTest,
    ::testing::Values(
        ErrorCase{
            {"--no-self-update", "maybe"},
            "Cannot parse argument 'maybe' for option '--no-self-update' as expected type 'bool' (true or false)."},
        ErrorCase{
            {"--no-self-update=maybe"},
            "Cannot parse argument 'maybe' for option '--no-self-update' as expected type 'bool' (true or false)."},
        ErrorCase{{"--no-self-update="},
                  "Cannot parse argument '' for option '--no-self-update' as expected type 'bool' (true or false)."},
        ErrorCase{{"--updated-from"}, "Required argument missing for option: '--updated-from'."},
        ErrorCase{{"--updated-from", "--no-self-update"}, "Required argument missing for option: '--updated-from'."},
        ErrorCase{{"--updated-from", "--help"}, "Required argument missing for option: '--updated-from'."},
        ErrorCase{{"--updated-from", "-h"}, "Required argument missing for option: '--updated-from'."},
        ErrorCase{{"--updated-from", "1", "--updated-from", "2"}, "Option '--updated-from' was given more than once."},
        ErrorCase{{"--no-self-update", "--no-self-update", "false"},
                  "Option '--no-self-update' was given more than once."},
        ErrorCase{{"--bogus"}, "Unrecognized command or argument '--bogus'."},
        ErrorCase{{"--no-self-update", "--bogus"}, "Unrecognized command or argument '--bogus'."},
        ErrorCase{{"positional"}, "Unrecognized command or argument 'positional'."},
        ErrorCase{{"--no-self-updat"}, "Unrecognized command or argument '--no-self-updat'."},
        ErrorCase{{"--help", "--bogus"}, "Unrecognized command or argument '--bogus'."},
        ErrorCase{{"--version", "--no-self-update"}, "Option '--version' cannot be combined with other arguments."},
        ErrorCase{{"--updated-from=1", "--version"}, "Option '--version' cannot be combined with other arguments."},
        ErrorCase{{"--version", "--version"}, "Option '--version' cannot be combined with other arguments."},
        ErrorCase{{"[foo]"}, "Unrecognized command or argument '[foo]'."},
        ErrorCase{{"[suggest:x]"}, "Unrecognized command or argument '[suggest:x]'."},
        ErrorCase{{"--updated-from=1", "[suggest]"}, "Unrecognized command or argument '[suggest]'."}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.args); });

// Only the word close to an option name gets a suggestion, on standard output before the help,
// while each unmatched word gets its own error line in the order given.
TEST_F(InvokeTest, UnmatchedWordGetsSimilarNamesOnStandardOutputBeforeTheHelp)
{
    EXPECT_EQ(InvokeWith({"--no-self-updat", "--bogus"}), 1);
    EXPECT_EQ(out.str(), "'--no-self-updat' was not matched. Did you mean one of the following?\n"
                         "--no-self-update\n" +
                             HelpOf(command));
    EXPECT_EQ(err.str(), "Unrecognized command or argument '--no-self-updat'.\n"
                         "Unrecognized command or argument '--bogus'.\n");
}

class HelpAliasTest : public CommandFixture, public ::testing::TestWithParam<std::string> {};

TEST_P(HelpAliasTest, WritesTheHelpAndSkipsTheAction)
{
    EXPECT_EQ(InvokeWith({GetParam()}), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(out.str(), HelpOf(command));
    EXPECT_EQ(err.str(), "");
}

// All five aliases must behave like --help, including the slash forms.
INSTANTIATE_TEST_SUITE_P(Aliases, HelpAliasTest, ::testing::Values("--help", "-h", "/h", "-?", "/?"),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param); });

TEST_F(InvokeTest, HelpWithOptionsStillOnlyHelps)
{
    // A help alias wins over other valid options: the exit code is 0 and the action does not run.
    EXPECT_EQ(InvokeWith({"--no-self-update", "-h"}), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(out.str(), HelpOf(command));
}

TEST_F(InvokeTest, HelpTextListsDescriptionUsageAndEveryOption)
{
    // Options appear in the order they were added, followed by the built-in help and version; the
    // name column is padded to one width, and only the string option shows a placeholder.
    EXPECT_EQ(HelpOf(command), "Description:\n"
                               "  Test command\n"
                               "\n"
                               "Usage:\n"
                               "  " +
                                   command.Name() +
                                   " [options]\n"
                                   "\n"
                                   "Options:\n"
                                   "  --updated-from <updated-from>  Die vorherige Version\n"
                                   "  --no-self-update               Kein Selbst-Update\n"
                                   "  -?, -h, /?, /h, --help         Show help and usage information\n"
                                   "  --version                      Show version information\n");
    EXPECT_FALSE(command.Name().empty());
}

TEST_F(InvokeTest, VersionAloneWritesTheVersion)
{
    EXPECT_EQ(InvokeWith({"--version"}), 0);
    EXPECT_EQ(runs, 0);
    // The version string that InvokeWith passes is written, followed by a newline.
    EXPECT_EQ(out.str(), "1.2.3.4\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(InvokeTest, ExceptionFromTheActionGoesToStandardError)
{
    command.SetAction([](const ParseResult&) { throw std::runtime_error("log.txt cannot be opened"); });
    EXPECT_EQ(InvokeWith({}), 1);
    // An exception from the action is reported with its type name and message and gives exit code
    // 1; unlike a parse error, no help follows.
    EXPECT_EQ(err.str(), "Unhandled exception: std::runtime_error: log.txt cannot be opened\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(InvokeTest, ArgumentErrorFromTheActionIsNoParseError)
{
    command.SetAction([](const ParseResult&) { throw ArgumentError("path is absent"); });
    EXPECT_EQ(InvokeWith({"--no-self-update"}), 1);
    // The type appears with its namespace, and no help is written, which sets it apart from a
    // parse error.
    EXPECT_EQ(err.str(), "Unhandled exception: nm::ArgumentError: path is absent\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(InvokeTest, NonStandardExceptionFromTheActionIsNamedByType)
{
    command.SetAction([](const ParseResult&) { throw 42; });
    EXPECT_EQ(InvokeWith({}), 1);
    EXPECT_EQ(err.str(), "Unhandled exception: int\n");
}

TEST(RootCommandTest, RefusesNamesAlreadyTaken)
{
    // The empty name, a duplicate name and each built-in name must be refused, and the refused
    // option must not be added.
    for (const std::string name : {"", "--same", "--help", "-h", "/?", "--version"}) {
        RootCommand command("c");
        command.Add(Option("--same", "first", OptionKind::String));
        EXPECT_THROW(command.Add(Option(name, "second", OptionKind::Bool)), ArgumentError) << name;
        EXPECT_EQ(command.Options().size(), 1u) << name;
    }
}

TEST(ParseResultTest, ReadingAnOptionAsTheOtherKindThrows)
{
    Option text("--text", "t", OptionKind::String);
    Option flag("--flag", "f", OptionKind::Bool);
    // Built directly from name-value pairs, without parsing; an Option may only be read as the
    // kind its stored value has.
    ParseResult result({{"--text", std::string("v")}, {"--flag", true}});
    EXPECT_EQ(result.GetString(text), "v");
    EXPECT_EQ(result.GetBool(flag), true);
    EXPECT_THROW(result.GetBool(text), ArgumentError);
    EXPECT_THROW(result.GetString(flag), ArgumentError);
    // A default ParseResult holds no values, so reading a string gives nullopt.
    EXPECT_EQ(ParseResult().GetString(text), std::nullopt);
}

} // namespace
} // namespace nm::cli::test
