#include "Platform/WebDav/Multistatus.hpp"

#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <mutex>
#include <optional>

namespace nm {

namespace {
constexpr const char* davNamespace = "DAV:";

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct BufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const char* Text(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

bool IsDav(const xmlNode* node, const char* localName)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(Text(node->ns->href), davNamespace) == 0 && std::strcmp(Text(node->name), localName) == 0;
}

template <typename Visit> void ForEachChild(xmlNode* parent, const char* davName, Visit visit)
{
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsDav(child, davName)) visit(child);
}

bool IsBlank(const xmlNode* node)
{
    if (node->type != XML_TEXT_NODE || !node->content) return false;
    for (const xmlChar* c = node->content; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    return true;
}

// Drops whitespace that only lays out child elements, so inner XML holds no indentation.
void DropLayoutWhitespace(xmlNode* parent)
{
    bool hasElements = false;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) hasElements = true;
    for (xmlNode* child = parent->children; child;) {
        xmlNode* next = child->next;
        if (hasElements && IsBlank(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            DropLayoutWhitespace(child);
        }
        child = next;
    }
}

std::string Content(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? Text(content) : "";
    xmlFree(content);
    return text;
}

std::string InnerXml(xmlDoc* doc, xmlNode* element)
{
    std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    if (!buffer) throw std::bad_alloc();
    for (xmlNode* child = element->children; child; child = child->next)
        xmlNodeDump(buffer.get(), doc, child, 0, 0);
    return std::string(Text(xmlBufferContent(buffer.get())), static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// "HTTP/1.1 200 OK" -> 200.
std::optional<int> StatusCode(const std::string& statusLine)
{
    auto space = statusLine.find(' ');
    if (space == std::string::npos || statusLine.size() < space + 4) return std::nullopt;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        char c = statusLine[i];
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
    }
    return code;
}

bool IsSuccessPropstat(xmlNode* propstat)
{
    std::optional<int> code;
    ForEachChild(propstat, "status", [&](xmlNode* status) { code = StatusCode(Content(status)); });
    return code && *code >= 200 && *code <= 299;
}

WebDavResource ReadResponse(xmlDoc* doc, xmlNode* response)
{
    WebDavResource resource;
    ForEachChild(response, "href", [&](xmlNode* href) { resource.Uri = Content(href); });
    ForEachChild(response, "propstat", [&](xmlNode* propstat) {
        if (!IsSuccessPropstat(propstat)) return;
        ForEachChild(propstat, "prop", [&](xmlNode* prop) {
            for (xmlNode* property = prop->children; property; property = property->next) {
                if (property->type != XML_ELEMENT_NODE) continue;
                XmlName name{.Namespace = property->ns && property->ns->href ? Text(property->ns->href) : "",
                             .LocalName = Text(property->name)};
                if (IsDav(property, "resourcetype"))
                    ForEachChild(property, "collection", [&](xmlNode*) { resource.IsCollection = true; });
                resource.Properties.push_back({std::move(name), InnerXml(doc, property)});
            }
        });
    });
    return resource;
}
} // namespace

std::vector<WebDavResource> ReadMultistatus(std::string_view xml)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    if (xml.empty() || xml.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!doc) return {};
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !IsDav(root, "multistatus")) return {};
    DropLayoutWhitespace(root);

    std::vector<WebDavResource> resources;
    ForEachChild(root, "response", [&](xmlNode* response) { resources.push_back(ReadResponse(doc.get(), response)); });
    return resources;
}

} // namespace nm
