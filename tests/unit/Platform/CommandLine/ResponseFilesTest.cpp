/*
 * Tests response-file handling in two layers. TokenizeResponseText is checked on its own against a
 * table of texts and their expected words. ResponseFileTest writes real files into a temporary
 * folder and runs the command through CommandFixture::InvokeWith with "@path" arguments. The file
 * tests check where the tokens land among the other arguments, that nested files are expanded, and
 * the exit code, error text and usage output for looping, missing and non-regular files.
 */
#include "CommandFixture.hpp"

#include "ParamName.hpp"
#include "Platform/CommandLine/ResponseFiles.hpp"
#include "TempDir.hpp"

namespace nm::cli::test {
namespace {

using Words = std::vector<std::string>;

struct TokenCase {
    std::string text;
    Words tokens;
};

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, SplitsTheText)
{
    EXPECT_EQ(TokenizeResponseText(GetParam().text), GetParam().tokens);
}

// The table pins the splitting rules. Carriage returns count as blanks. Quotes group blanks and
// are dropped even in mid-word, so "--updated-from="a b"c" gives one word. A pair of empty quotes
// gives an empty word, and an unclosed quote ends at the line break. '#' opens a comment only as
// the first non-blank of a line, so "a#b # c" keeps both hashes as text.
INSTANTIATE_TEST_SUITE_P(
    Texts, TokenizeTest,
    ::testing::Values(TokenCase{"", {}}, TokenCase{" \t \n\n", {}}, TokenCase{"a b\tc\nd", {"a", "b", "c", "d"}},
                      TokenCase{"a\r\nb\r\n", {"a", "b"}},
                      TokenCase{"--updated-from \"0.7 beta\"", {"--updated-from", "0.7 beta"}},
                      TokenCase{"--updated-from=\"a b\"c", {"--updated-from=a bc"}}, TokenCase{"\"\" x", {"", "x"}},
                      TokenCase{"\"open quote\nnext", {"open quote", "next"}},
                      TokenCase{"# comment --bogus\n  # indented\n--no-self-update", {"--no-self-update"}},
                      TokenCase{"a#b # c", {"a#b", "#", "c"}}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.text); });

class ResponseFileTest : public CommandFixture, public ::testing::Test {
protected:
    // Writes the file and returns its path with the '@' prefix, which is how the command line
    // names a response file.
    std::string Write(const std::string& name, const std::string& content)
    {
        nm::test::WriteFile(dir / name, content);
        return "@" + (dir / name).string();
    }

    nm::test::TempDir dir;
};

TEST_F(ResponseFileTest, TokensTakeTheArgumentsPlace)
{
    std::string file = Write("args.rsp", "# launcher arguments\n--updated-from \"0.7.1.0\"\n--no-self-update\n");
    // The trailing "false" comes after the expanded tokens, so it follows --no-self-update, and
    // the test expects flag to end up false.
    EXPECT_EQ(InvokeWith({file, "false"}), 0);
    EXPECT_EQ(updated, "0.7.1.0");
    EXPECT_EQ(flag, false);
}

TEST_F(ResponseFileTest, FileMayGiveAnOptionsValue)
{
    EXPECT_EQ(InvokeWith({"--updated-from", Write("value.rsp", "0.7.1.0")}), 0);
    EXPECT_EQ(updated, "0.7.1.0");
}

TEST_F(ResponseFileTest, EmptyFileGivesNoArguments)
{
    // An empty file expands to nothing, and the resulting empty command line still runs the action
    // once.
    EXPECT_EQ(InvokeWith({Write("empty.rsp", "")}), 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(updated, std::nullopt);
}

TEST_F(ResponseFileTest, NestedFilesAreExpanded)
{
    std::string inner = Write("inner.rsp", "--no-self-update");
    EXPECT_EQ(InvokeWith({Write("outer.rsp", "--updated-from x " + inner)}), 0);
    EXPECT_EQ(updated, "x");
    EXPECT_EQ(flag, true);
}

TEST_F(ResponseFileTest, FileIncludingItselfIsAnError)
{
    // The argument naming a.rsp is built before that file exists, so b.rsp can point back at it
    // and close the loop from a to b and back to a.
    std::string a = "@" + (dir / "a.rsp").string();
    Write("b.rsp", a);
    Write("a.rsp", "@" + (dir / "b.rsp").string());
    EXPECT_EQ(InvokeWith({a}), 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(err.str(), "Response file '" + (dir / "a.rsp").string() + "' includes itself.\n");
}

TEST_F(ResponseFileTest, MissingFileIsAParseErrorNamingIt)
{
    const std::string missing = (dir / "missing.rsp").string();
    EXPECT_EQ(InvokeWith({"--no-self-update", "@" + missing}), 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(err.str(), "Response file not found '" + missing + "'.\n");
    // A missing file counts as a parse error, so besides the error line the usage text is printed
    // on the output stream.
    EXPECT_NE(out.str().find("Usage:"), std::string::npos);
}

TEST_F(ResponseFileTest, FolderIsNoResponseFile)
{
    EXPECT_EQ(InvokeWith({"@" + dir.Path().string()}), 1);
    EXPECT_EQ(err.str(), "Response file '" + dir.Path().string() + "' is not a regular file.\n");
}

} // namespace
} // namespace nm::cli::test
