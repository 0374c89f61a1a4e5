/*
 * Tests the digest functions for SHA-1, SHA-256, SHA-512 and MD5. Each parameter case gives an
 * algorithm with its expected hex digests of the empty text and of "abc", and the three
 * parameterized tests run once per algorithm. They compare the one-shot DigestHex, an incremental
 * Hasher fed in pieces, and FileDigestHex over written files, so all three paths must agree.
 */
#include "Platform/Crypto/Digest.hpp"

#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nm {
namespace {

struct DigestCase {
    const char* Label;
    DigestAlgorithm Algorithm;
    const char* Empty;
    const char* Abc;
};

void PrintTo(const DigestCase& c, std::ostream* os)
{
    *os << c.Label;
}

class DigestTest : public testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, KnownVectors)
{
    const auto& c = GetParam();
    EXPECT_EQ(DigestHex(c.Algorithm, ""), c.Empty);
    EXPECT_EQ(DigestHex(c.Algorithm, "abc"), c.Abc);
}

TEST_P(DigestTest, PiecesGiveTheDigestOfTheWhole)
{
    const auto& c = GetParam();
    Hasher hasher(c.Algorithm);
    hasher.Update("a");
    // An empty piece must leave the state unchanged, so the pieces still hash to the digest of
    // "abc".
    hasher.Update("");
    hasher.Update("bc");
    EXPECT_EQ(ToHex(hasher.Finish()), c.Abc);
}

TEST_P(DigestTest, FileDigestReadsTheWholeFile)
{
    const auto& c = GetParam();
    test::TempDir dir;
    std::string content;
    // Builds 200,000 bytes of a repeating pattern. The file digest must equal the digest of the
    // same bytes in memory, so any byte dropped or read twice changes the result.
    for (int i = 0; i < 200'000; ++i)
        content.push_back(static_cast<char>(i * 7));
    test::WriteFile(dir / "big.bin", content);
    test::WriteFile(dir / "empty.bin", "");

    EXPECT_EQ(FileDigestHex(c.Algorithm, dir / "big.bin"), DigestHex(c.Algorithm, content));
    EXPECT_EQ(FileDigestHex(c.Algorithm, dir / "empty.bin"), c.Empty);
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, DigestTest,
    testing::Values(
        DigestCase{"Sha1", DigestAlgorithm::Sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                   "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{"Sha256", DigestAlgorithm::Sha256,
                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"Sha512", DigestAlgorithm::Sha512,
                   "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f6"
                   "3b931bd47417a81a538327af927da3e",
                   "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd4"
                   "54d4423643ce80e2a9ac94fa54ca49f"},
        DigestCase{"Md5", DigestAlgorithm::Md5, "d41d8cd98f00b204e9800998ecf8427e",
                   "900150983cd24fb0d6963f7d28e17f72"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(FileDigestTest, UnreadableFileNamesThePath)
{
    test::TempDir dir;
    // Both a missing file and a folder must throw filesystem_error naming the path. FAIL is
    // reached only when no error was thrown.
    for (const auto& path : {dir / "missing.bin", dir.Path()}) {
        try {
            FileDigestHex(DigestAlgorithm::Sha1, path);
            FAIL() << "digest of " << path;
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_EQ(e.path1(), path);
        }
    }
}

TEST(ToHexTest, LowerCaseTwoDigitsPerByte)
{
    // Each byte gives two lower-case digits, and the leading zero is kept for 0x00 and 0x0f.
    EXPECT_EQ(ToHex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

} // namespace
} // namespace nm
