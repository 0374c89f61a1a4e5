/*
 * Checks the URI helpers against fixed expectations: resolving a reference against a base,
 * detecting a scheme, deciding which addresses may carry secrets, two percent-encoding variants
 * and their decoder, and extracting origin and path. Resolution is table-driven through a
 * parameterized suite, so each row runs as its own test. Each of the other helpers is checked in
 * one test with direct assertions or a small case array. No test shares state with another.
 */
#include "Platform/Http/Uri.hpp"
#include "ParamName.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

// One row of the resolution table: the base address, the reference resolved against it, and the
// exact string expected back.
struct ResolveCase {
    const char* Base;
    const char* Reference;
    const char* Expected;
};

// Parameterized over ResolveCase, so each instantiated row runs as a separate test named from its
// index and reference.
class ResolveUriTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveUriTest, ResolvesAsRfc3986)
{
    const auto& c = GetParam();
    // Base and reference are streamed into the failure message so a failing row can be found
    // without its index. The comparison is exact, so letter case and trailing slashes matter.
    EXPECT_EQ(ResolveUri(c.Base, c.Reference), c.Expected) << c.Base << " + " << c.Reference;
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveUriTest,
                         testing::Values(
                             // The forum's request below its API root.
                             ResolveCase{"https://nebelmoor.de/forum/api/", "view/1?limit=1&sort=desc&subtitle=Update",
                                         "https://nebelmoor.de/forum/api/view/1?limit=1&sort=desc&subtitle=Update"},
                             // A rooted path replaces the base path.
                             ResolveCase{"https://nebelmoor.de/forum/api/", "/api/launcher-downloads",
                                         "https://nebelmoor.de/api/launcher-downloads"},
                             // Without the trailing slash the last base segment is replaced.
                             ResolveCase{"https://h/forum/api", "view/1", "https://h/forum/view/1"},
                             // An origin without path.
                             ResolveCase{"https://cloud.example", "dav/spaces/x", "https://cloud.example/dav/spaces/x"},
                             ResolveCase{"https://cloud.example", "", "https://cloud.example/"},
                             ResolveCase{"https://h/a/b?q=1", "", "https://h/a/b?q=1"},
                             ResolveCase{"https://h/a/b?q=1", "?x=2", "https://h/a/b?x=2"},
                             ResolveCase{"https://h/a/b", "#f", "https://h/a/b#f"},
                             // Absolute and network-path references.
                             ResolveCase{"https://h/a/", "http://other:8080/x", "http://other:8080/x"},
                             ResolveCase{"https://h/a/", "HTTPS://Other/x", "https://Other/x"},
                             ResolveCase{"https://h/a/", "//other/x?y", "https://other/x?y"},
                             // Dot segments (RFC 3986, section 5.4).
                             ResolveCase{"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
                             ResolveCase{"http://a/b/c/d;p?q", "../..", "http://a/"},
                             ResolveCase{"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
                             ResolveCase{"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
                             ResolveCase{"http://a/b/c/d;p?q", "/./g", "http://a/g"},
                             ResolveCase{"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
                             ResolveCase{"http://a/b/c/d;p?q", "g..", "http://a/b/c/g.."},
                             // A colon after the first segment does not make a scheme when it starts with a digit.
                             ResolveCase{"http://a/b/", "1:2", "http://a/b/1:2"}),
                         [](const auto& info) { return nm::test::ParamName(info.index, info.param.Reference); });

TEST(UriTest, AbsoluteAddressesHaveAScheme)
{
    // Any URI that opens with a scheme counts as absolute, including one without '//' such as
    // mailto.
    EXPECT_TRUE(IsAbsoluteUri("https://h/"));
    EXPECT_TRUE(IsAbsoluteUri("mailto:x@y"));
    EXPECT_FALSE(IsAbsoluteUri("/api/x"));
    // The colon here lies in the query, after a '/', so it does not form a scheme. A scheme must
    // also start with a letter, so '1http:' is refused.
    EXPECT_FALSE(IsAbsoluteUri("view/1?a=b:c"));
    EXPECT_FALSE(IsAbsoluteUri("1http://h"));
    EXPECT_FALSE(IsAbsoluteUri(""));
    // UriScheme returns the scheme lowercased, or an empty string for a relative reference.
    EXPECT_EQ(UriScheme("HTTPS://h/"), "https");
    EXPECT_EQ(UriScheme("view/1"), "");
}

TEST(UriTest, SecretsGoOnlyToHttpsOrToThisComputer)
{
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"https://id.example/token", true},
        {"HTTPS://user@id.example:8443/token", true},
        {"http://127.0.0.1:4000/token", true},
        {"http://127.255.0.9/token", true},
        {"http://localhost:8080/token", true},
        {"http://[::1]:8080/token", true},
        {"http://id.example/token", false},
        {"http://127.0.0.1.id.example/token", false},
        {"http://128.0.0.1/token", false},
        {"http://[::2]/token", false},
        {"http://localhost@id.example/token", false},
        {"ftp://127.0.0.1/me", false},
        {"file:///etc/passwd", false},
        {"https:///token", false},
        {"https:token", false},
        {"/token", false},
        {"//id.example/token", false},
        {"not-absolute", false},
        {"", false},
    };
    // Each case reports its URI on failure so the loop shows which entry disagreed.
    for (const auto& c : cases)
        EXPECT_EQ(IsSecureOrLoopbackHttpUri(c.uri), c.allowed) << c.uri;
}

TEST(UriTest, EscapeUriStringEncodesOnlyWhatMayNotStandInAUri)
{
    // Only characters that may not appear in a URI are encoded. The blanks become %20, while '$',
    // '?', '=' and the apostrophes in the query stay as they are.
    EXPECT_EQ(EscapeUriString("https://h/graph/v1.0/me/drives?$filter=driveType eq 'project'"),
              "https://h/graph/v1.0/me/drives?$filter=driveType%20eq%20'project'");
    // A valid escape such as %20 is kept. A '%' not followed by two hex digits is itself encoded
    // as %25, so the result never holds a broken escape.
    EXPECT_EQ(EscapeUriString("https://h/a%20b/%zz/100%"), "https://h/a%20b/%25zz/100%25");
    EXPECT_EQ(EscapeUriString("https://h/Gr\xC3\xBC\xC3\x9F\x65{x}|\"<>\\^`"),
              "https://h/Gr%C3%BC%C3%9Fe%7Bx%7D%7C%22%3C%3E%5C%5E%60");
    // CR and LF are encoded, so an escaped string cannot break a header line in two.
    EXPECT_EQ(EscapeUriString("https://h/a\r\nX: y"), "https://h/a%0D%0AX:%20y");
}

TEST(UriTest, EscapeDataStringKeepsOnlyUnreservedCharacters)
{
    // EscapeDataString leaves only the unreserved set unchanged: letters, digits, '-', '.', '_'
    // and '~'.
    EXPECT_EQ(EscapeDataString("AZaz09-._~"), "AZaz09-._~");
    // Every delimiter is encoded here, including '/', '?', '&', '=', '+' and '%', so the result
    // fits into a single path segment or query value.
    EXPECT_EQ(EscapeDataString("a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    EXPECT_EQ(EscapeDataString("\xC3\xA4"), "%C3%A4");
}

TEST(UriTest, UnescapeDataStringDecodesEveryEscapeAndLeavesTheRest)
{
    // Escapes of reserved characters such as '/' are decoded as well, and lowercase hex digits are
    // accepted.
    EXPECT_EQ(UnescapeDataString("a%20b%2Fc%7e%C3%A4"), "a b/c~\xC3\xA4");
    EXPECT_EQ(UnescapeDataString("100%"), "100%");
    // A '%' not followed by two hex digits, including one cut off at the end, is left as it stands
    // instead of being refused.
    EXPECT_EQ(UnescapeDataString("%zz%2"), "%zz%2");
    // %00 decodes to a real NUL byte, so the result may hold embedded zeros and must be handled as
    // a sized string.
    EXPECT_EQ(UnescapeDataString("%00"), std::string(1, '\0'));
}

// The requests that carry the token are held to one origin; these are the forms it must see through.
TEST(UriTest, TheOriginIsSchemeHostAndAPortOtherThanTheDefault)
{
    EXPECT_EQ(UriOrigin("HTTP://Cloud.Example:80/dav/x?y#z"), "http://cloud.example");
    EXPECT_EQ(UriOrigin("https://h:443"), "https://h");
    EXPECT_EQ(UriOrigin("https://h:80/"), "https://h:80");
    EXPECT_EQ(UriOrigin("http://127.0.0.1:47802/a"), "http://127.0.0.1:47802");
    EXPECT_EQ(UriOrigin("http://[::1]:80/"), "http://[::1]");
    // User info stays in the origin, so 'cloud@other' does not match an origin whose host is just
    // 'other'.
    EXPECT_EQ(UriOrigin("http://cloud@other:81/"), "http://cloud@other:81");
    // References without a scheme have no origin and give an empty string, the network-path form
    // included.
    EXPECT_EQ(UriOrigin("/dav/x"), "");
    EXPECT_EQ(UriOrigin("//h/x"), "");
    // A scheme with an empty authority gives the scheme and '//' with no host.
    EXPECT_EQ(UriOrigin("file:///etc/passwd"), "file://");
    // UriPath returns the path still percent-encoded and with its trailing slash, without query or
    // fragment.
    EXPECT_EQ(UriPath("http://h:1/a/b%20c/?q#f"), "/a/b%20c/");
}

} // namespace
} // namespace nm
