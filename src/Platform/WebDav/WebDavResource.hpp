#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nm {

// An element or property name: its namespace URI and local name ("DAV:" + "getetag").
struct XmlName {
    std::string Namespace{};
    std::string LocalName{};

    bool operator==(const XmlName&) const = default;
};

// One property of a listed resource. The value is the property element's inner XML as written out
// again from the parsed answer: text carries its XML escapes, child elements carry their tags.
struct WebDavProperty {
    XmlName Name{};
    std::string Value{};
};

// One response entry of a multistatus answer.
struct WebDavResource {
    // The href as the server sent it (percent-encoded as it was).
    std::string Uri{};
    bool IsCollection = false;
    // Only properties reported under a 2xx propstat, in answer order.
    std::vector<WebDavProperty> Properties{};

    // The first property of that name, or nullptr.
    const WebDavProperty* FindProperty(const XmlName& name) const;
};

// The text that an inner-XML value stands for: the predefined entities and character references
// resolved, tags dropped.
std::string XmlInnerText(std::string_view innerXml);

// The last segment of an address ("/a/Read%20me.txt/" -> "Read me.txt"), trailing "/" ignored,
// percent-decoded as UTF-8; an escape that is malformed, decodes to no valid UTF-8 or to "/" stays
// as it is.
std::string LastSegmentName(std::string_view uri);

} // namespace nm
