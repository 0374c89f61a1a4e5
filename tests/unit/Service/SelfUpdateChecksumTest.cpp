/*
 * Checks SelfUpdateService::ComputeChecksum against the lowercase hex digests of "abc" for each
 * accepted algorithm name, and checks that other names give nothing. The cases show names matched
 * regardless of case but not with a hyphen or a leading blank, sha384 unsupported, and both an
 * empty and an absent name rejected. A separate test pins how BackupPath names backup files.
 */
#include "ParamName.hpp"
#include "Service/SelfUpdateService.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nm {
namespace {

struct ChecksumCase {
    std::optional<std::string> Algorithm;
    std::optional<std::string> Expected;
};

class SelfUpdateChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(SelfUpdateChecksumTest, DigestsOfAbc)
{
    // Both sides are optionals, so an unsupported name must give nullopt, not an empty string.
    EXPECT_EQ(SelfUpdateService::ComputeChecksum(GetParam().Algorithm, "abc"), GetParam().Expected);
}

const std::string Sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string Sha512 = "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                           "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
const std::string Sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string Md5 = "900150983cd24fb0d6963f7d28e17f72";

// An absent algorithm is named "absent" for the test name; the index is passed as well.
INSTANTIATE_TEST_SUITE_P(
    Names, SelfUpdateChecksumTest,
    ::testing::Values(ChecksumCase{"sha256", Sha256}, ChecksumCase{"SHA256", Sha256}, ChecksumCase{"Sha512", Sha512},
                      ChecksumCase{"sha1", Sha1}, ChecksumCase{"SHA1", Sha1}, ChecksumCase{"md5", Md5},
                      ChecksumCase{"MD5", Md5}, ChecksumCase{"SHA-256", std::nullopt},
                      ChecksumCase{"sha384", std::nullopt}, ChecksumCase{"", std::nullopt},
                      ChecksumCase{" sha256", std::nullopt}, ChecksumCase{std::nullopt, std::nullopt}),
    [](const auto& info) { return nm::test::ParamName(info.index, info.param.Algorithm.value_or("absent")); });

// An extensionless name gets .bak appended and .so and .exe are replaced, but .dll is kept with
// .bak added, so NMLauncher.exe and NMLauncher.dll get different backups.
TEST(SelfUpdateBackupPathTest, ReplacesTheExtensionAndKeepsBothLauncherBackupsApart)
{
    const std::filesystem::path dir = "/opt/nm";
    EXPECT_EQ(SelfUpdateService::BackupPath(dir / "Photino.Native.so"), dir / "Photino.Native.bak");
    EXPECT_EQ(SelfUpdateService::BackupPath(dir / "NMLauncher.exe"), dir / "NMLauncher.bak");
    EXPECT_EQ(SelfUpdateService::BackupPath(dir / "NMLauncher"), dir / "NMLauncher.bak");
    EXPECT_EQ(SelfUpdateService::BackupPath(dir / "NMLauncher.dll"), dir / "NMLauncher.dll.bak");
}

} // namespace
} // namespace nm
