#include "Platform/Json/Utf8.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

TEST(Utf8MakeValid, ReplacesEachBadByteAndKeepsWellFormedSequences)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string In;
        std::string Out;
    };
    const Case cases[] = {
        {"", ""},
        {"Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\x89", "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\x89"},
        {"x\xFF", "x" + r},
        {"\xC3", r}, // cut off at the end
        {"\xE2\x82"
         "A",
         r + r + "A"},                    // cut off before an ASCII letter
        {"\xC0\xAF", r + r},              // overlong slash
        {"\xED\xA0\x80", r + r + r},      // surrogate
        {"\x80\xC3\xBC", r + "\xC3\xBC"}, // stray continuation byte
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8::MakeValid(c.In), c.Out) << testing::PrintToString(c.In);
}

} // namespace
} // namespace nm
