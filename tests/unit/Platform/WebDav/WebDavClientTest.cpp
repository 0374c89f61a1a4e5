/*
 * Tests the two helpers of the WebDAV client that need no server: PropfindBody writes the PROPFIND
 * request XML from PropfindParameters, and PropfindResponse::ToString formats a status for
 * messages.
 */
#include "Platform/WebDav/WebDavClient.hpp"
#include "Platform/Errors.hpp"
#include "Platform/WebDav/Multistatus.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

TEST(WebDavClient, PropfindBodyNamesThePropertiesInOrderUnderTheirPrefixes)
{
    // DAV: gets the D prefix without being listed, and the properties are written in the order
    // given, not grouped by namespace.
    PropfindParameters parameters{
        .Namespaces = {{"oc", "http://owncloud.org/ns"}},
        .Properties = {{"DAV:", "getetag"}, {"http://owncloud.org/ns", "name"}, {"DAV:", "resourcetype"}}};
    EXPECT_EQ(WebDavClient::PropfindBody(parameters),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<D:propfind xmlns:D=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\"><D:prop><D:getetag /><oc:name />"
              "<D:resourcetype /></D:prop></D:propfind>");
}

TEST(WebDavClient, APropertyInAnUnboundNamespaceIsRefused)
{
    PropfindParameters parameters{.Properties = {{"http://owncloud.org/ns", "name"}}};
    // A property outside DAV: needs its namespace bound in Namespaces; with none bound, the body
    // is refused.
    EXPECT_THROW(WebDavClient::PropfindBody(parameters), ArgumentError);
}

TEST(WebDavClient, ResponseTextNamesStatusAndDescription)
{
    EXPECT_EQ((PropfindResponse{.StatusCode = 403, .Description = "Forbidden"}.ToString()),
              "PROPFIND WebDAV response - StatusCode: 403, Description: Forbidden");
}

} // namespace
} // namespace nm
