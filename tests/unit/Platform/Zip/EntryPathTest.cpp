/*
 * Checks ResolveEntryPath on archive entry names: backslashes become slashes, '.' and empty
 * segments drop out and '..' cancels the segment before it, while names that climb above the
 * folder, start at a root or start with a drive letter are refused; a trailing separator marks a
 * folder.
 */
#include "Platform/Zip/EntryPath.hpp"
#include "ParamName.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

struct NameCase {
    const char* Name;
    std::optional<const char*> Relative; // nothing: refused
    bool IsDirectory = false;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << c.Name << '"';
}

class EntryPathTest : public testing::TestWithParam<NameCase> {};

TEST_P(EntryPathTest, ResolvesBelowTheFolderOrRefuses)
{
    const auto& c = GetParam();
    const auto path = ResolveEntryPath(c.Name);
    if (!c.Relative) {
        // The streamed message is evaluated only when the expectation fails, that is when path
        // holds a value, so path->Relative is read only then.
        EXPECT_FALSE(path) << "resolved to " << path->Relative;
        return;
    }
    ASSERT_TRUE(path);
    EXPECT_EQ(path->Relative, std::filesystem::path(*c.Relative));
    EXPECT_EQ(path->IsDirectory, c.IsDirectory);
}

// 'a/C:x' and 'C_/x' pass because only a leading drive letter is refused; 'a/..' folds to an empty
// path that is no folder, while './' gives an empty path that is one.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryPathTest,
    testing::Values(NameCase{"file.txt", "file.txt"}, NameCase{"a/b/c.txt", "a/b/c.txt"}, NameCase{"a/b/", "a/b", true},
                    NameCase{"a\\b.txt", "a/b.txt"}, NameCase{"a\\b\\", "a/b", true}, NameCase{"./a//b", "a/b"},
                    NameCase{"a/../b", "b"}, NameCase{"a/..", ""}, NameCase{"./", "", true}, NameCase{"C_/x", "C_/x"},
                    NameCase{"a/C:x", "a/C:x"}, NameCase{"../x", std::nullopt}, NameCase{"..", std::nullopt},
                    NameCase{"a/../../x", std::nullopt}, NameCase{"..\\x", std::nullopt},
                    NameCase{"a\\..\\..\\x", std::nullopt}, NameCase{"/etc/x", std::nullopt},
                    NameCase{"\\x", std::nullopt}, NameCase{"//server/share", std::nullopt},
                    NameCase{"C:\\x", std::nullopt}, NameCase{"c:x", std::nullopt}, NameCase{"C:/x", std::nullopt}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.Name); });

} // namespace
} // namespace nm
