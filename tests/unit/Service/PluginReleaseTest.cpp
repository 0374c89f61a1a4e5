/*
 * Feeds release JSON to PluginRelease::Read and checks either the Tag and DownloadUrl it picks or
 * the JsonError it throws, as two value-parameterized suites whose case names become test names.
 * The choice cases pin down the asset rule: the first asset in array order whose name starts with
 * "NMCUOPlugin" and ends with ".zip", both compared without regard to case. A null tag or null
 * address yields an empty optional rather than an error. The failure cases check that each wrong
 * shape throws JsonError whose message names the member and, for assets, the index involved.
 */
#include "Service/PluginRelease.hpp"

#include "Platform/Errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nm {
namespace {

using ::testing::HasSubstr;

struct ChoiceCase {
    const char* name;
    const char* json;
    // nullopt where Read is expected to leave the value empty instead of throwing.
    std::optional<std::string> tag;
    std::optional<std::string> url;
};

class PluginReleaseChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PluginReleaseChoice, TakesTheFirstMatchingAsset)
{
    PluginRelease release = PluginRelease::Read(GetParam().json);
    EXPECT_EQ(release.Tag, GetParam().tag);
    EXPECT_EQ(release.DownloadUrl, GetParam().url);
}

// Assets after the chosen one are not checked, so the trailing 7 passes; member names are
// case-sensitive, so "Tag_Name" and "Name" are ignored even with values of the wrong kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginReleaseChoice,
    ::testing::Values(
        ChoiceCase{"ExactName", R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":"u"}]})",
                   "v1", "u"},
        ChoiceCase{"CaseOfPrefixAndSuffix",
                   R"({"tag_name":"v1","assets":[{"name":"nmcuoplugin-1.2.ZIP","browser_download_url":"u"}]})", "v1",
                   "u"},
        ChoiceCase{"FirstOfSeveralInOrder",
                   R"({"tag_name":"v1","assets":[{"name":"readme.txt","browser_download_url":"r"},
                       {"name":"NMCUOPlugin-a.zip","browser_download_url":"a"},
                       {"name":"NMCUOPlugin-b.zip","browser_download_url":"b"}]})",
                   "v1", "a"},
        ChoiceCase{"NullNameIsSkipped",
                   R"({"tag_name":"v1","assets":[{"name":null,"browser_download_url":"n"},
                       {"name":"NMCUOPlugin.zip","browser_download_url":"u"}]})",
                   "v1", "u"},
        ChoiceCase{"TextAfterTheSuffix",
                   R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip.sha256","browser_download_url":"u"}]})", "v1",
                   std::nullopt},
        ChoiceCase{"TextBeforeThePrefix",
                   R"({"tag_name":"v1","assets":[{"name":"x-NMCUOPlugin.zip","browser_download_url":"u"}]})", "v1",
                   std::nullopt},
        ChoiceCase{"BarePrefix", R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin","browser_download_url":"u"}]})",
                   "v1", std::nullopt},
        ChoiceCase{"NoDotBeforeZip",
                   R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin_zip","browser_download_url":"u"}]})", "v1",
                   std::nullopt},
        ChoiceCase{"NoAssets", R"({"tag_name":"v1","assets":[]})", "v1", std::nullopt},
        ChoiceCase{"NullTag", R"({"tag_name":null,"assets":[{"name":"NMCUOPlugin.zip","browser_download_url":"u"}]})",
                   std::nullopt, "u"},
        ChoiceCase{"NullAddress",
                   R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":null}]})", "v1",
                   std::nullopt},
        ChoiceCase{"LaterAssetsAreNotLookedAt",
                   R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":"u"},7]})", "v1",
                   "u"},
        ChoiceCase{"OtherMembersAndNamesInOtherCaseAreIgnored",
                   R"({"Tag_Name":5,"tag_name":"v1","id":1,"assets":[{"Name":"x","name":"NMCUOPlugin.zip",
                       "browser_download_url":"u","size":3}]})",
                   "v1", "u"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    const char* json;
    // Substring that the error text must contain; an empty one accepts any JsonError.
    const char* message;
};

class PluginReleaseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PluginReleaseFailure, ThrowsAJsonErrorNamingTheFault)
{
    try {
        PluginRelease::Read(GetParam().json);
        // Reached only if Read returned; any exception other than JsonError leaves the test with
        // an error.
        FAIL() << "no error";
    } catch (const JsonError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
}

// A missing address on the chosen asset throws, while a null one only gives an empty DownloadUrl;
// an asset that is not an object throws even before any match.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginReleaseFailure,
    ::testing::Values(
        FailureCase{"NoJson", "API rate limit exceeded", ""}, FailureCase{"TopLevelArray", "[]", "answer is an array"},
        FailureCase{"MissingTag", R"({"assets":[]})", "no member 'tag_name'"},
        FailureCase{"NumericTag", R"({"tag_name":1,"assets":[]})", "'tag_name'"},
        FailureCase{"MissingAssets", R"({"tag_name":"v1"})", "no member 'assets'"},
        FailureCase{"AssetsNoArray", R"({"tag_name":"v1","assets":{}})", "'assets' is an object"},
        FailureCase{"AssetNoObject", R"({"tag_name":"v1","assets":["NMCUOPlugin.zip"]})", "asset #0 is a string"},
        FailureCase{"AssetWithoutName", R"({"tag_name":"v1","assets":[{"browser_download_url":"u"}]})",
                    "asset #0 has no member 'name'"},
        FailureCase{"NameOfOtherKind", R"({"tag_name":"v1","assets":[{"name":true}]})", "'name' in asset #0"},
        FailureCase{"ChosenAssetWithoutAddress", R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip"}]})",
                    "no member 'browser_download_url'"},
        FailureCase{"AddressOfOtherKind",
                    R"({"tag_name":"v1","assets":[{"name":"NMCUOPlugin.zip","browser_download_url":[]}]})",
                    "'browser_download_url' in asset #0 is an array"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nm
