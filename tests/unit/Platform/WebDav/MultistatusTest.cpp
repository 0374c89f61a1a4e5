/*
 * Tests the WebDAV multistatus reader. ReadMultistatus turns a whole PROPFIND answer into
 * resources, each with its href, a collection flag and the properties of its successful propstats
 * in document order. MultistatusReader takes a body in pieces through Feed and hands each resource
 * to a callback. Answers in three server styles check namespace handling, escapes and the inner
 * XML kept for structured properties. Further tests show that broken or foreign bodies give no
 * resources and that entities bring in no text. Size limits on a response, on the parts between
 * responses, on the whole document and on distinct names end the reading with
 * MultistatusLimitError.
 */
#include "Platform/WebDav/Multistatus.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

// A name pairs a namespace URI with a local name, so a property matches whatever prefix the server
// binds.
const XmlName ocName{"http://owncloud.org/ns", "name"};
const XmlName ocChecksums{"http://owncloud.org/ns", "checksums"};
const XmlName davResourceType{"DAV:", "resourcetype"};
const XmlName davEtag{"DAV:", "getetag"};

// One resource as the reader should report it; Properties are listed in document order, each with
// its inner content.
struct ExpectedResource {
    std::string Uri;
    bool IsCollection;
    std::vector<WebDavProperty> Properties;
};

struct ServerAnswer {
    std::string Name;
    std::string Xml;
    std::vector<ExpectedResource> Expected;
};

// Lets gtest print a parameter by its name instead of dumping the whole XML.
void PrintTo(const ServerAnswer& answer, std::ostream* os)
{
    *os << answer.Name;
}

class MultistatusAnswers : public testing::TestWithParam<ServerAnswer> {};

TEST_P(MultistatusAnswers, ResourcesPropertiesAndCollectionsAreRead)
{
    auto resources = ReadMultistatus(GetParam().Xml);
    const auto& expected = GetParam().Expected;
    // Sizes are asserted first so the index loops below stay in range.
    ASSERT_EQ(resources.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each failure names the resource it came from.
        SCOPED_TRACE(expected[i].Uri);
        EXPECT_EQ(resources[i].Uri, expected[i].Uri);
        EXPECT_EQ(resources[i].IsCollection, expected[i].IsCollection);
        ASSERT_EQ(resources[i].Properties.size(), expected[i].Properties.size());
        for (std::size_t p = 0; p < expected[i].Properties.size(); ++p) {
            EXPECT_EQ(resources[i].Properties[p].Name, expected[i].Properties[p].Name) << p;
            EXPECT_EQ(resources[i].Properties[p].Value, expected[i].Properties[p].Value) << p;
        }
    }
}

// Apache mod_dav: upper-case "D:" prefix, live properties under a prefix per response, dead
// properties under "ns1", missing properties in a 404 propstat, upper-case escapes.
const char* apacheAnswer = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns1="http://owncloud.org/ns" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/spaces/abc/Nebelmoor/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getetag>"1000-5f0"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<ns1:name/>
<ns1:checksums/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:">
<D:href>/dav/spaces/abc/Nebelmoor/Read%20Me%C3%A4.txt</D:href>
<D:propstat>
<D:prop>
<ns1:name>Read Me&#xE4;.txt</ns1:name>
<ns1:checksums>
  <ns1:checksum>SHA1:DA39A3EE5E6B4B0D3255BFEF95601890AFD80709 MD5:d41d8cd98f00b204e9800998ecf8427e</ns1:checksum>
</ns1:checksums>
<lp1:resourcetype/>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
</D:multistatus>)";

// ownCloud/Nextcloud (sabre/dav): lower-case "d:" prefix, "oc" for its own namespace, lower-case escapes.
const char* sabreAnswer = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:oc="http://owncloud.org/ns"><d:response><d:href>/dav/spaces/abc/Nebelmoor/data/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><oc:name>data</oc:name></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat><d:prop><oc:checksums/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response><d:response><d:href>/dav/spaces/abc/Nebelmoor/data/a%26b%c3%bc.mul</d:href><d:propstat><d:prop><d:resourcetype/><oc:name>a&amp;bü.mul</oc:name><oc:checksums><oc:checksum>SHA1:0a0b MD5:ff</oc:checksum></oc:checksums></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)";

// A server that binds "DAV:" as the default namespace and declares its own namespace where used.
const char* defaultNamespaceAnswer = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:">
  <response>
    <href>/dav/spaces/abc/Nebelmoor/maps/</href>
    <propstat>
      <prop>
        <resourcetype><collection/></resourcetype>
        <getetag>"x"</getetag>
      </prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
  </response>
  <response>
    <href>http://127.0.0.1/dav/spaces/abc/Nebelmoor/maps/map0.mul</href>
    <propstat>
      <prop>
        <name xmlns="http://owncloud.org/ns">map0.mul</name>
        <resourcetype/>
      </prop>
      <status>HTTP/1.1 201 Created</status>
    </propstat>
    <propstat>
      <prop><getetag/></prop>
      <status>HTTP/1.1 403 Forbidden</status>
    </propstat>
  </response>
</multistatus>)";

// A numeric character reference comes back as UTF-8 while an ampersand stays escaped as &amp;, so
// Value is inner XML rewritten by the parser rather than plain text. Whitespace around the
// checksum element is trimmed, and the server's prefixes stay as written. Hrefs stay
// percent-encoded, an absolute URL stays absolute, and properties under 404 or 403 are dropped
// while 200 and 201 are kept.
INSTANTIATE_TEST_SUITE_P(
    Servers, MultistatusAnswers,
    testing::Values(
        ServerAnswer{
            "ApacheModDav",
            apacheAnswer,
            {{"/dav/spaces/abc/Nebelmoor/", true, {{davResourceType, "<D:collection/>"}, {davEtag, "\"1000-5f0\""}}},
             {"/dav/spaces/abc/Nebelmoor/Read%20Me%C3%A4.txt",
              false,
              {{ocName, "Read Me\xC3\xA4.txt"},
               {ocChecksums, "<ns1:checksum>SHA1:DA39A3EE5E6B4B0D3255BFEF95601890AFD80709 "
                             "MD5:d41d8cd98f00b204e9800998ecf8427e</ns1:checksum>"},
               {davResourceType, ""}}}}},
        ServerAnswer{
            "SabreDav",
            sabreAnswer,
            {{"/dav/spaces/abc/Nebelmoor/data/", true, {{davResourceType, "<d:collection/>"}, {ocName, "data"}}},
             {"/dav/spaces/abc/Nebelmoor/data/a%26b%c3%bc.mul",
              false,
              {{davResourceType, ""},
               {ocName, "a&amp;b\xC3\xBC.mul"},
               {ocChecksums, "<oc:checksum>SHA1:0a0b MD5:ff</oc:checksum>"}}}}},
        ServerAnswer{
            "DefaultNamespace",
            defaultNamespaceAnswer,
            {{"/dav/spaces/abc/Nebelmoor/maps/", true, {{davResourceType, "<collection/>"}, {davEtag, "\"x\""}}},
             {"http://127.0.0.1/dav/spaces/abc/Nebelmoor/maps/map0.mul",
              false,
              {{ocName, "map0.mul"}, {davResourceType, ""}}}}}),
    [](const testing::TestParamInfo<ServerAnswer>& info) { return info.param.Name; });

// Each body must give an empty result, not an exception: text that is not XML, a page, a cut-off
// document, elements outside the DAV: namespace, another DAV: root, and a document type declaring
// an entity.
TEST(Multistatus, BodiesThatAreNoMultistatusGiveNoResources)
{
    for (const char* body : {"", "not xml", "<html><body>Login</body></html>",
                             "<D:multistatus xmlns:D=\"DAV:\"><D:response>",                    // cut off
                             "<multistatus><response><href>/a</href></response></multistatus>", // no DAV: namespace
                             "<D:propfind xmlns:D=\"DAV:\"/>",
                             // a document type's entities could make a large text of a small answer
                             "<!DOCTYPE m [<!ENTITY e \"x\">]><D:multistatus xmlns:D=\"DAV:\">"
                             "<D:response><D:href>/a&e;</D:href></D:response></D:multistatus>"}) {
        // The body is streamed into the failure message so the failing case is named.
        EXPECT_TRUE(ReadMultistatus(body).empty()) << body;
    }
}

TEST(Multistatus, ExternalEntitiesAreNotLoaded)
{
    // The entity points at a local file; whether the document is refused or the reference is
    // dropped, no href may carry the file's text.
    auto resources = ReadMultistatus(R"(<?xml version="1.0"?>
<!DOCTYPE m [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a&secret;</D:href></D:response></D:multistatus>)");
    // Also passes when no resource is returned.
    for (const auto& resource : resources)
        EXPECT_EQ(resource.Uri, "/a");
}

// A collection marker under a 404 propstat neither sets IsCollection nor adds a property.
TEST(Multistatus, ACollectionOnlyInAFailedPropstatIsNoCollection)
{
    auto resources = ReadMultistatus(R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a/</D:href>
<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
</D:response></D:multistatus>)");
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_FALSE(resources[0].IsCollection);
    EXPECT_TRUE(resources[0].Properties.empty());
}

// A document that goes on and on: its start, then its tail over and over.
struct EndlessDocument {
    std::string Name;
    // Fed once, before the tail.
    std::string Head;
    // Repeated without end after the head.
    std::string Tail;
    // The exact what() text, which tells which limit fired.
    std::string Error;
};

void PrintTo(const EndlessDocument& document, std::ostream* os)
{
    *os << document.Name;
}

class MultistatusLimits : public testing::TestWithParam<EndlessDocument> {};

TEST_P(MultistatusLimits, EndTheReadingPastTheirSize)
{
    // The callback drops each resource, so only the reader's own buffering and counting grow.
    MultistatusReader reader([](WebDavResource&&) {});
    std::string piece;
    // The tail is repeated into a piece of at least 64 KiB so the loop feeds large chunks; a
    // one-byte tail, for example, gives 65536 bytes per Feed.
    while (piece.size() < 64 * 1024)
        piece += GetParam().Tail;
    std::size_t fed = 0;
    try {
        reader.Feed(GetParam().Head);
        // Feeds until more than DocumentLimit bytes have gone in, so each shape must hit some
        // limit, the document limit at the latest; leaving the loop fails.
        for (; fed <= MultistatusReader::DocumentLimit; fed += piece.size())
            reader.Feed(piece);
        FAIL() << "no limit after " << fed << " bytes";
    } catch (const MultistatusLimitError& error) {
        EXPECT_EQ(error.what(), GetParam().Error);
    }
}

const std::string multistatusStart = R"(<D:multistatus xmlns:D="DAV:">)";
// The messages print the limits as decimal byte counts.
const std::string elementLimit = std::to_string(MultistatusReader::ElementLimit);

// Content inside one response counts against ElementLimit, and so does a single part outside
// responses, such as a comment, a root attribute or an unfinished name. A root that is not
// multistatus, or many small complete responses, reach only DocumentLimit.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MultistatusLimits,
    testing::Values(EndlessDocument{"ResponseOfEmptyElements", multistatusStart + "<D:response><D:propstat><D:prop>",
                                    "<x/>", "has a response element larger than " + elementLimit + " bytes"},
                    EndlessDocument{"ResponseOfAttributes", multistatusStart + "<D:response><D:href>/a</D:href>",
                                    R"(<p a="1" b="2" c="3" d="4"/>)",
                                    "has a response element larger than " + elementLimit + " bytes"},
                    EndlessDocument{"HrefText", multistatusStart + "<D:response><D:href>/", "a",
                                    "has a response element larger than " + elementLimit + " bytes"},
                    EndlessDocument{"CommentBesideTheResponses", multistatusStart + "<!--", "x",
                                    "has a part outside response elements larger than " + elementLimit + " bytes"},
                    EndlessDocument{"AttributeOfTheRoot", R"(<D:multistatus xmlns:D="DAV:" a=")", "x",
                                    "has a part outside response elements larger than " + elementLimit + " bytes"},
                    EndlessDocument{"ElementName", multistatusStart + "<D:", "x",
                                    "has a part outside response elements larger than " + elementLimit + " bytes"},
                    EndlessDocument{"RootOtherThanMultistatus", "<html>", "<p>text of a page</p>\n",
                                    "is larger than " + std::to_string(MultistatusReader::DocumentLimit) + " bytes"},
                    EndlessDocument{"ManySmallResponses", multistatusStart,
                                    "<D:response><D:href>/" + std::string(500, 'a') + "</D:href></D:response>",
                                    "is larger than " + std::to_string(MultistatusReader::DocumentLimit) + " bytes"}),
    [](const testing::TestParamInfo<EndlessDocument>& info) { return info.param.Name; });

// The parser keeps every distinct name, also of elements it passes over.
TEST(Multistatus, ManyDistinctNamesEndTheReading)
{
    MultistatusReader reader([](WebDavResource&&) {});
    try {
        reader.Feed(multistatusStart);
        // Each piece adds 1000 new names such as n0 and n1, up to two million in all, and the
        // reader must stop before the loop ends.
        for (int name = 0; name < 2'000'000; name += 1000) {
            std::string piece;
            for (int i = name; i < name + 1000; ++i)
                piece += "<n" + std::to_string(i) + "/>";
            reader.Feed(piece);
        }
        FAIL() << "no limit";
    } catch (const MultistatusLimitError& error) {
        // The limit is on the bytes the names take, not on their count.
        EXPECT_STREQ(error.what(), "has more distinct names than 1048576 bytes hold");
    }
}

} // namespace
} // namespace nm
