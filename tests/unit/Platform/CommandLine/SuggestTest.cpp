/*
 * Tests the "[suggest]" directive and SimilarOptionNames through CommandFixture. Each directive
 * case runs the command and expects exit code 0, no run of the action, nothing on the error
 * stream, and exactly the listed completions, one per line. The similar-name cases pass single
 * words to SimilarOptionNames with the fixture's command and compare the option names it returns.
 */
#include "CommandFixture.hpp"

#include "ParamName.hpp"
#include "Platform/CommandLine/SimilarNames.hpp"

namespace nm::cli::test {
namespace {

using Words = std::vector<std::string>;

struct SuggestCase {
    Words args;
    std::string completions;
};

// Lets the test framework print a case as its joined arguments in failure messages.
void PrintTo(const SuggestCase& c, std::ostream* os)
{
    *os << Joined(c.args);
}

class SuggestDirectiveTest : public CommandFixture, public ::testing::TestWithParam<SuggestCase> {};

TEST_P(SuggestDirectiveTest, WritesCompletionsAndSkipsTheAction)
{
    EXPECT_EQ(InvokeWith(GetParam().args), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(out.str(), GetParam().completions);
    EXPECT_EQ(err.str(), "");
}

// Lists every option spelling in byte order, so the "--" names come before "-?" and the "/"
// aliases come last. LongNames is the same list without the short and slash forms.
const std::string AllWords = "--help\n--no-self-update\n--updated-from\n--version\n-?\n-h\n/?\n/h\n";
const std::string LongNames = "--help\n--no-self-update\n--updated-from\n--version\n";

// The N in "[suggest:N]" fits a cursor offset into the arguments joined by single spaces.
// "--no-self-update --u" is 20 characters long, so 20 is the end of "--u", and 17 is just after
// the blank, where the empty word matches everything. Offset 0 likewise matches everything, 3 ends
// inside "--updated-from" at "--u", and 100 lies past the end yet still completes "--v". Earlier
// words, such as an option already used, its value "maybe" or an unreadable "@missing.rsp", don't
// stop the completion.
INSTANTIATE_TEST_SUITE_P(
    Directives, SuggestDirectiveTest,
    ::testing::Values(SuggestCase{{"[suggest]"}, AllWords}, SuggestCase{{"[suggest]", "--u"}, "--updated-from\n"},
                      SuggestCase{{"[suggest]", "/"}, "/?\n/h\n"},
                      SuggestCase{{"[suggest]", "--no-self-update", "--"}, LongNames},
                      SuggestCase{{"[suggest]", "--bogus"}, ""},
                      SuggestCase{{"[suggest]", "--updated-from"}, "--updated-from\n"},
                      SuggestCase{{"[suggest]", "--no-self-update", "maybe", "--v"}, "--version\n"},
                      SuggestCase{{"[suggest]", "@missing.rsp", "--v"}, "--version\n"},
                      SuggestCase{{"[suggest:0]", "--updated-from"}, AllWords},
                      SuggestCase{{"[suggest:3]", "--updated-from"}, "--updated-from\n"},
                      SuggestCase{{"[suggest:17]", "--no-self-update", "--u"}, AllWords},
                      SuggestCase{{"[suggest:20]", "--no-self-update", "--u"}, "--updated-from\n"},
                      SuggestCase{{"[suggest:100]", "--v"}, "--version\n"}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.args); });

struct SimilarCase {
    std::string word;
    Words names;
};

class SimilarNamesTest : public CommandFixture, public ::testing::TestWithParam<SimilarCase> {};

TEST_P(SimilarNamesTest, FindsCloseOptionNames)
{
    EXPECT_EQ(SimilarOptionNames(command, GetParam().word), GetParam().names);
}

// Close names tolerate a dropped, swapped or wrongly cased letter, a value after '=', and '/' or a
// single '-' in place of "--". Words that are too far off, too short or not option-like give an
// empty list.
INSTANTIATE_TEST_SUITE_P(Words, SimilarNamesTest,
                         ::testing::Values(SimilarCase{"--no-self-updat", {"--no-self-update"}},
                                           SimilarCase{"--No-Self-Update", {"--no-self-update"}},
                                           SimilarCase{"--no-slef-update", {"--no-self-update"}},
                                           SimilarCase{"--updatd-from=0.7.1.0", {"--updated-from"}},
                                           SimilarCase{"/updated-frm", {"--updated-from"}},
                                           SimilarCase{"-version", {"--version"}},
                                           SimilarCase{"--verison", {"--version"}}, SimilarCase{"/hlep", {"--help"}},
                                           SimilarCase{"--bogus", {}}, SimilarCase{"-x", {}}, SimilarCase{"--", {}},
                                           SimilarCase{"0.7.1.0", {}}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.word); });

} // namespace
} // namespace nm::cli::test
