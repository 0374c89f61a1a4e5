/*
 * Tests Base64UrlEncode and Base64UrlDecode with a table of round trips and a list of texts the
 * decoder must refuse with FormatError. It then checks the encoder on a SHA-256 digest from Digest
 * and on the sizes of RandomBytes output.
 */
#include "Platform/Crypto/Base64Url.hpp"

#include "ParamName.hpp"
#include "Platform/Crypto/Digest.hpp"
#include "Platform/Crypto/RandomBytes.hpp"
#include "Platform/Errors.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

struct RoundTrip {
    std::string Bytes;
    const char* Text;
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << '"' << c.Text << '"';
}

class Base64UrlRoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(Base64UrlRoundTripTest, EncodesWithoutPaddingAndDecodesBack)
{
    const auto& c = GetParam();
    EXPECT_EQ(Base64UrlEncode(c.Bytes), c.Text);
    EXPECT_EQ(Base64UrlDecode(c.Text), c.Bytes);
}

// The output drops padding, so 1, 2 and 3 bytes encode to 2, 3 and 4 characters. The "-_--" case
// shows '-' and '_' in the places where standard Base64 has '+' and '/'.
INSTANTIATE_TEST_SUITE_P(Texts, Base64UrlRoundTripTest,
                         testing::Values(RoundTrip{"", ""}, RoundTrip{"f", "Zg"}, RoundTrip{"fo", "Zm8"},
                                         RoundTrip{"foo", "Zm9v"}, RoundTrip{"foob", "Zm9vYg"},
                                         RoundTrip{"fooba", "Zm9vYmE"}, RoundTrip{"foobar", "Zm9vYmFy"},
                                         RoundTrip{"\xfb\xff\xbe", "-_--"},
                                         RoundTrip{std::string("\x00\x00", 2), "AAA"}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.Text); });

class Base64UrlRefusalTest : public testing::TestWithParam<const char*> {};

TEST_P(Base64UrlRefusalTest, RaisesFormatError)
{
    EXPECT_THROW(Base64UrlDecode(GetParam()), FormatError);
}

// The decoder refuses any '=' padding, the standard '+' and '/' characters, blanks and other
// foreign characters. It also refuses lengths such as 1 or 5, which leave one character over a
// multiple of 4; no byte count encodes to that.
INSTANTIATE_TEST_SUITE_P(Texts, Base64UrlRefusalTest,
                         testing::Values("Zg==", "Zg=", "Zm9v+", "Zm9v/w", "Zm 9v", "a", "Zm9vY", "Zm9v.Zg"),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param); });

TEST(Base64UrlTest, PkceChallengeOfTheKnownVerifier)
{
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    EXPECT_EQ(Base64UrlEncode(Digest(DigestAlgorithm::Sha256, verifier)),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomBytesTest, GivesTheCountAskedForAndDiffersEachTime)
{
    const auto first = RandomBytes(32);
    const auto second = RandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    // 32 bytes are 256 bits, which need 43 six-bit characters when there is no padding.
    EXPECT_EQ(Base64UrlEncode(first).size(), 43u);
    EXPECT_TRUE(RandomBytes(0).empty());
}

} // namespace
} // namespace nm
