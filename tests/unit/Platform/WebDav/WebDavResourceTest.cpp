/*
 * Tests two text helpers for WebDAV resources: XmlInnerText turns a property's inner XML into
 * plain text, and LastSegmentName takes the last path segment of an href and percent-decodes it.
 */
#include "Platform/WebDav/WebDavResource.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace nm {
namespace {

TEST(XmlInnerText, EscapesAndReferencesAreResolved)
{
    struct Case {
        const char* Inner;
        const char* Text;
    };
    // Known entities and numeric references are resolved and markup is dropped, while a bare
    // ampersand, an unknown name and a reference to a lone surrogate stay as written.
    for (auto [inner, text] : std::vector<Case>{{"a&amp;b", "a&b"},
                                                {"&lt;x&gt; &quot;q&quot; &apos;", "<x> \"q\" '"},
                                                {"&#228;&#xE4;&#x1F600;", "\xC3\xA4\xC3\xA4\xF0\x9F\x98\x80"},
                                                {"<oc:x>in</oc:x>side", "inside"},
                                                {"a & b &unknown; &#xD800;", "a & b &unknown; &#xD800;"}}) {
        EXPECT_EQ(XmlInnerText(inner), text) << inner;
    }
}

TEST(LastSegmentName, TheLastSegmentIsPercentDecoded)
{
    struct Case {
        const char* Uri;
        const char* Name;
    };
    // A trailing slash is skipped. A percent sign without two hex digits after it stays, and an
    // escape giving invalid UTF-8 leaves the whole segment undecoded. Escaped slashes stay escaped
    // while the rest is decoded, a string without a slash is its own name, and the root gives an
    // empty name.
    for (auto [uri, name] : std::vector<Case>{{"/dav/spaces/x/Nebelmoor/data/", "data"},
                                              {"/dav/spaces/x/Read%20me.txt", "Read me.txt"},
                                              {"/a/b%c3%a4%C3%A4%26c", "b\xC3\xA4\xC3\xA4&c"},
                                              {"/a/100%25%zz%4", "100%%zz%4"},
                                              {"/a/bad%FFutf%C3", "bad%FFutf%C3"},
                                              {"/a/x%2Fy%2f%C3%A4z", "x%2Fy%2f\xC3\xA4z"},
                                              {"plain", "plain"},
                                              {"/", ""}}) {
        EXPECT_EQ(LastSegmentName(uri), name) << uri;
    }
}

} // namespace
} // namespace nm
