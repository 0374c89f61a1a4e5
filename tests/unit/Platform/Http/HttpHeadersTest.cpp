/*
 * Tests HttpHeaders. Names compare without regard to case, and adding, setting, removing and
 * merging keep the order of entries. Invalid names and values are refused.
 */
#include "Platform/Http/HttpHeaders.hpp"
#include "Platform/Errors.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

TEST(HttpHeadersTest, NamesCompareWithoutCaseAndKeepFirstSpelling)
{
    HttpHeaders h;
    h.Add("Accept", "a");
    h.Add("ACCEPT", "b");
    h.Set("x-one", "1");
    // Add appends a second value to the existing "Accept" entry instead of creating a new entry.
    // There are two entries, and Get joins the two values with ", ".
    ASSERT_EQ(h.Entries().size(), 2u);
    EXPECT_EQ(h.Entries()[0].Name, "Accept");
    EXPECT_EQ(h.Get("accept"), "a, b");
    h.Set("X-ONE", "2");
    EXPECT_EQ(h.Get("x-one"), "2");
    EXPECT_TRUE(h.Remove("ACCEPT"));
    EXPECT_FALSE(h.Remove("Accept"));
    EXPECT_FALSE(h.Get("Accept").has_value());
}

TEST(HttpHeadersTest, AddMissingKeepsOwnValuesAndAppendsTheRestInOrder)
{
    HttpHeaders request;
    request.Set("Accept", "application/vnd.github+json");
    request.Set("User-Agent", "NMLauncher");
    HttpHeaders defaults;
    defaults.Set("OCS-APIREQUEST", "true");
    defaults.Set("accept", "*/*");
    defaults.Set("Authorization", "Bearer t");

    request.AddMissing(defaults);

    std::vector<std::string> names;
    for (const auto& e : request.Entries())
        names.push_back(e.Name);
    // The defaults follow the request's own entries in their own order, and "accept" is skipped
    // because "Accept" exists.
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "User-Agent", "OCS-APIREQUEST", "Authorization"}));
    EXPECT_EQ(request.Get("Accept"), "application/vnd.github+json");
}

TEST(HttpHeadersTest, RefusesLineBreaksInValuesAndInvalidNames)
{
    HttpHeaders h;
    EXPECT_THROW(h.Set("X", "a\r\nInjected: 1"), ArgumentError);
    EXPECT_THROW(h.Add("X", "a\nb"), ArgumentError);
    EXPECT_THROW(h.Set("Bad Name", "v"), ArgumentError);
    EXPECT_THROW(h.Set("", "v"), ArgumentError);
    // TryAdd reports failure by returning false instead of throwing. After all the refusals
    // nothing was stored.
    EXPECT_FALSE(h.TryAdd("Bad:Name", "v"));
    EXPECT_TRUE(h.Empty());
}

} // namespace
} // namespace nm
