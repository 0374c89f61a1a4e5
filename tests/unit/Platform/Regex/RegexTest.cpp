/*
 * Tests Regex, which compiles a pattern with RegexOptions and gives an optional match from Match.
 * The checks cover named and numbered groups that view the subject's own bytes, and how $ and .
 * treat line feeds. They also cover the effect of the Caseless and Unicode options, and that a
 * pattern failing to compile throws a logic_error quoting it.
 */
#include "Platform/Regex/Regex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using nm::Regex;

TEST(RegexTest, NamedAndNumberedGroupsViewTheSubject)
{
    // Groups are numbered left to right, so key is 1, value 2 and rest 3; rest is optional and
    // takes no part in this match.
    const Regex regex("^(?<key>[a-z]+)=(?<value>[0-9]*)(?<rest>!)?$", {});
    const std::string subject = "size=42";
    auto match = regex.Match(subject);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->Group(0), "size=42");
    EXPECT_EQ(match->Group("key"), "size");
    EXPECT_EQ(match->Group(2), "42");
    // A group that took no part comes back empty rather than throwing.
    EXPECT_EQ(match->Group("rest"), "");
    // The group is a view into subject: value starts after the four letters and the equals sign,
    // at offset 5.
    EXPECT_EQ(match->Group("value").data(), subject.data() + 5);
    // Only a name the pattern does not define throws.
    EXPECT_THROW((void)match->Group("missing"), std::logic_error);
    // Without options matching is case-sensitive, so an upper-case first letter fails [a-z]+.
    EXPECT_FALSE(regex.Match("Size=42"));
}

TEST(RegexTest, DollarAllowsOneFinalLineFeedAndDotStopsAtOne)
{
    const Regex regex("^a.*b$", {});
    EXPECT_TRUE(regex.Match("a-b\n"));
    EXPECT_FALSE(regex.Match("a-b\n\n"));
    EXPECT_FALSE(regex.Match("a\nb"));
}

struct CaseRow {
    const char* Name;
    nm::RegexOptions Options;
    const char* Pattern;
    const char* Subject;
    bool Matches;
};

class RegexCase : public ::testing::TestWithParam<CaseRow> {};

TEST_P(RegexCase, Matches)
{
    const CaseRow& row = GetParam();
    EXPECT_EQ(Regex(row.Pattern, row.Options).Match(row.Subject).has_value(), row.Matches);
}

// Without Unicode the subject is taken as bytes, so folding and \d stay within ASCII. With
// Unicode, each multi-byte subject here counts as one character, and a subject that is not valid
// UTF-8 matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Options, RegexCase,
    ::testing::Values(CaseRow{"CaselessAscii", {.Caseless = true}, "^sha1:[a-f]+$", "SHA1:ABC", true},
                      CaseRow{"CaseSensitive", {}, "^sha1$", "SHA1", false},
                      CaseRow{"BytesFoldNoLongS", {.Caseless = true}, "^s$", "\xC5\xBF", false},
                      CaseRow{"UnicodeFoldsLongS", {.Caseless = true, .Unicode = true}, "^s$", "\xC5\xBF", true},
                      CaseRow{"UnicodeDigit", {.Unicode = true}, "^\\d$", "\xD9\xA3", true},
                      CaseRow{"AsciiDigitOnlyInBytes", {}, "^\\d$", "\xD9\xA3", false},
                      CaseRow{"InvalidUtf8NeverMatches", {.Unicode = true}, "^.$", "\xFF", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RegexTest, APatternThatDoesNotCompileNamesItself)
{
    try {
        Regex regex("a(b", {});
        FAIL();
    } catch (const std::logic_error& error) {
        // The message must quote the pattern in single quotes.
        EXPECT_NE(std::string(error.what()).find("'a(b'"), std::string::npos);
    }
}

} // namespace
