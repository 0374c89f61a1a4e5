/*
 * Drives LocalBrowser::OpenBrowser against shell scripts put first on PATH through
 * test::ScopedPath inside a fresh temporary directory. Each result is a pair of optional error
 * text and a flag. The scripts write their argument count and arguments to a file that the test
 * reads back through AwaitFile, which shows the address arriving as one argument, unsplit. When no
 * opener is found the call returns German error text and false; an unknown system starts nothing
 * and returns a hint with true.
 */
#include "Web/LocalBrowser.hpp"

#include "ParamName.hpp"
#include "ProcessTestSupport.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

namespace fs = std::filesystem;
using Result = std::pair<std::optional<std::string>, bool>;

class LocalBrowserTest : public testing::Test {
protected:
    test::TempDir dir_;
};

class OpenerOnPathTest : public LocalBrowserTest, public testing::WithParamInterface<const char*> {};

TEST_P(OpenerOnPathTest, StartsTheOpenerWithTheAddressAsItsOnlyArgument)
{
    const fs::path bin = dir_ / "bin";
    // printf writes $# and then each argument on its own line, so "1\n" followed by the address
    // proves it arrived as a single argument.
    test::WriteScript(bin / "xdg-open", test::WriteAtOnce("printf '%s\\n' \"$#\" \"$@\"", dir_ / "out"));
    test::ScopedPath path(bin);

    EXPECT_EQ(LocalBrowser::OpenBrowser(GetParam()), Result(std::nullopt, true));

    EXPECT_EQ(test::AwaitFile(dir_ / "out"), "1\n" + std::string(GetParam()) + "\n");
}

// Both addresses hold blanks, quotes, '&' or "; echo no", which would split the argument or run a
// command if they passed through a shell.
INSTANTIATE_TEST_SUITE_P(Addresses, OpenerOnPathTest,
                         testing::Values("https://login.example/authorize?client_id=a&state=b c",
                                         "http://127.0.0.1:4711/with blanks/and 'quotes'; echo no"),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param); });

TEST_F(LocalBrowserTest, OnMacOSStartsOpenWithTheAddress)
{
    const fs::path bin = dir_ / "bin";
    test::WriteScript(bin / "xdg-open", test::WriteAtOnce("echo xdg-open", dir_ / "out"));
    // xdg-open is on PATH too and writes to the same file, so output starting with "open" proves
    // that MacOS picks open.
    test::WriteScript(bin / "open", test::WriteAtOnce("printf '%s\\n' open \"$#\" \"$@\"", dir_ / "out"));
    test::ScopedPath path(bin);

    EXPECT_EQ(LocalBrowser::OpenBrowser("https://login.example/a b", OperatingSystem::MacOS),
              Result(std::nullopt, true));

    EXPECT_EQ(test::AwaitFile(dir_ / "out"), "open\n1\nhttps://login.example/a b\n");
}

TEST_F(LocalBrowserTest, MissingOpenerGivesTheErrorText)
{
    // PATH holds only the empty temporary directory, so no opener can be found.
    test::ScopedPath path(dir_.Path());

    EXPECT_EQ(
        LocalBrowser::OpenBrowser("https://login.example/a b"),
        Result("Fehler beim Öffnen des Browsers zur URL 'https://login.example/a b'; bitte manuell aufrufen.", false));
}

TEST_F(LocalBrowserTest, UnknownSystemStartsNothing)
{
    // With no opener reachable, the Other case must return without starting anything, and it still
    // reports true.
    test::ScopedPath path(dir_.Path());

    EXPECT_EQ(LocalBrowser::OpenBrowser("https://login.example/", OperatingSystem::Other),
              Result("Betriebssystem nicht erkannt. Bitte die URL '$https://login.example/' manuell aufrufen", true));
}

} // namespace
} // namespace nm
