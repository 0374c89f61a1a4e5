/*
 * Tests CollectionWalk, which decides which sub-collections of a folder listing a walk may enter.
 * A walk starts from First() at the world folder below the base address. Follow takes a parent
 * collection, a folder name and the href the listing gave. It returns the sub-collection only if
 * that href lies strictly below the world folder, has not been entered before in any spelling and
 * stays within MaxDepth levels. Each refusal is written to standard error and returns nothing.
 */
#include "Service/CollectionWalk.hpp"
#include "ParamName.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

const std::string Base = "http://cloud.test:8080";
const std::string World = "/dav/spaces/s-1/Nebelmoor";

struct FollowCase {
    const char* Href;
    bool Followed;
};

class CollectionWalkFollowTest : public testing::TestWithParam<FollowCase> {};

// The world's folder lists a sub-collection at this address.
TEST_P(CollectionWalkFollowTest, FollowsOnlyWhatLiesStrictlyBelow)
{
    CollectionWalk walk(Base, World);
    testing::internal::CaptureStderr();
    // The message for a refused href goes to standard error, so it is captured around the call to
    // check its exact text.
    std::optional<CollectionWalk::Collection> sub = walk.Follow(walk.First(), "data", GetParam().Href);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sub.has_value(), GetParam().Followed);
    if (sub) {
        EXPECT_EQ(sub->RelativeDir, "data");
        // Url keeps the href exactly as given, full address, percent escapes and doubled slashes
        // included.
        EXPECT_EQ(sub->Url, GetParam().Href);
        EXPECT_EQ(sub->Depth, 1);
        EXPECT_EQ(errors, "");
    } else {
        EXPECT_EQ(errors, std::string("Unterordner '") + GetParam().Href + "' liegt nicht unter '" + World +
                              "' und wird übergangen\n");
    }
}

// An href passes when, taken as a path or as a full address on the same base, it lies below the
// world folder. Refused are the world folder itself in any spelling, dot segments, escaped dots, a
// sibling whose name only starts alike, and a relative href.
INSTANTIATE_TEST_SUITE_P(Table, CollectionWalkFollowTest,
                         testing::Values(FollowCase{"/dav/spaces/s-1/Nebelmoor/data/", true},
                                         FollowCase{"http://cloud.test:8080/dav/spaces/s-1/Nebelmoor/data", true},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor//d%61ta/", true},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor/", false},
                                         FollowCase{"/dav/spaces/s-1/%4Eebelmoor/", false},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor/./", false},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor/data/../", false},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor/%2E%2E/Nebelmoor/", false},
                                         FollowCase{"/dav/spaces/s-1/", false},
                                         FollowCase{"/dav/spaces/s-1/Nebelmoor2/", false},
                                         FollowCase{"data/", false}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.Href); });

TEST(CollectionWalkTest, EachCollectionOnceWhateverItsSpelling)
{
    CollectionWalk walk(Base, World);
    std::optional<CollectionWalk::Collection> data = walk.Follow(walk.First(), "data", World + "/data/");
    ASSERT_TRUE(data);
    // The escaped spelling names the folder already entered, so it is refused.
    EXPECT_FALSE(walk.Follow(walk.First(), "data", World + "/d%61ta"));
    std::optional<CollectionWalk::Collection> maps = walk.Follow(*data, "maps", World + "/data/maps/");
    ASSERT_TRUE(maps);
    // Relative folders join the names with a backslash, and the depth grows by one per level.
    EXPECT_EQ(maps->RelativeDir, "data\\maps");
    EXPECT_EQ(maps->Depth, 2);
    // The full address of the maps collection, offered from another parent, is still recognised as
    // already entered.
    EXPECT_FALSE(walk.Follow(walk.First(), "maps", Base + World + "/data/maps/"));
}

TEST(CollectionWalkTest, NothingDeeperThanSixtyFourLevelsBelowTheFirst)
{
    CollectionWalk walk(Base, World);
    CollectionWalk::Collection level = walk.First();
    // Each step appends "/d" to the parent's address, building 64 nested levels below First.
    for (int depth = 1; depth <= CollectionWalk::MaxDepth; ++depth) {
        std::optional<CollectionWalk::Collection> sub = walk.Follow(level, "d", level.Url + "/d");
        ASSERT_TRUE(sub) << depth;
        level = *sub;
    }
    EXPECT_EQ(level.Depth, 64);
    testing::internal::CaptureStderr();
    // The sixty-fifth level is refused with its own message instead of the one for hrefs outside
    // the world folder.
    EXPECT_FALSE(walk.Follow(level, "d", level.Url + "/d"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unterordner '" + level.Url + "/d' liegt tiefer als 64 Ebenen und wird übergangen\n");
}

} // namespace
} // namespace nm
