#include "Platform/WebDav/Multistatus.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <mutex>
#include <optional>

namespace nm {

namespace {
constexpr const char* davNamespace = "DAV:";

struct ParserDeleter {
    void operator()(xmlParserCtxt* parser) const
    {
        xmlFreeDoc(parser->myDoc);
        parser->myDoc = nullptr;
        xmlFreeParserCtxt(parser);
    }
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

struct MultistatusReader::State {
    ResourceHandler OnResource;
    std::unique_ptr<xmlParserCtxt, ParserDeleter> Parser;
    std::exception_ptr Failure;

    bool IsResponseOfRoot(const xmlNode* node) const
    {
        const xmlNode* root = Parser->myDoc ? xmlDocGetRootElement(Parser->myDoc) : nullptr;
        return root && node->parent == root && IsDav(root, "multistatus") && IsDav(node, "response");
    }

    // Frees the response and the root's text before it: the default handler would otherwise append
    // the text that follows to a text node it no longer tracks.
    static void FreeResponse(xmlNode* response)
    {
        xmlNode* root = response->parent;
        xmlUnlinkNode(response);
        xmlFreeNode(response);
        for (xmlNode* child = root->children; child;) {
            xmlNode* next = child->next;
            if (child->type != XML_ELEMENT_NODE) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
            child = next;
        }
    }

    // The default handler builds the element; a complete response of the root is read, handed over
    // and freed at once.
    static void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        auto* parser = static_cast<xmlParserCtxt*>(context);
        xmlNode* node = parser->node;
        xmlSAX2EndElementNs(context, localName, prefix, uri);
        auto* state = static_cast<State*>(parser->_private);
        if (!node || state->Failure || !state->IsResponseOfRoot(node)) return;
        try {
            DropLayoutWhitespace(node);
            WebDavResource resource = ReadResponse(parser->myDoc, node);
            FreeResponse(node);
            state->OnResource(std::move(resource));
        } catch (...) {
            state->Failure = std::current_exception();
            xmlStopParser(parser);
        }
    }
};

MultistatusReader::MultistatusReader(ResourceHandler onResource) : state_(std::make_unique<State>())
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    state_->OnResource = std::move(onResource);
    xmlSAXHandler handler{};
    xmlSAXVersion(&handler, 2);
    handler.endElementNs = &State::EndElement;
    state_->Parser.reset(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
    if (!state_->Parser) throw std::bad_alloc();
    xmlCtxtUseOptions(state_->Parser.get(),
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    state_->Parser->_private = state_.get();
}

MultistatusReader::~MultistatusReader() = default;

void MultistatusReader::Feed(std::string_view piece)
{
    constexpr std::size_t mostAtOnce = INT_MAX / 2;
    while (!piece.empty() && !state_->Failure) {
        std::size_t size = std::min(piece.size(), mostAtOnce);
        xmlParseChunk(state_->Parser.get(), piece.data(), static_cast<int>(size), 0);
        piece.remove_prefix(size);
    }
    if (state_->Failure) std::rethrow_exception(state_->Failure);
}

bool MultistatusReader::Finish()
{
    if (state_->Failure) std::rethrow_exception(state_->Failure);
    xmlParseChunk(state_->Parser.get(), nullptr, 0, 1);
    if (state_->Failure) std::rethrow_exception(state_->Failure);
    xmlDoc* doc = state_->Parser->myDoc;
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    return state_->Parser->wellFormed && root && IsDav(root, "multistatus");
}

std::vector<WebDavResource> ReadMultistatus(std::string_view xml)
{
    std::vector<WebDavResource> resources;
    MultistatusReader reader([&](WebDavResource&& resource) { resources.push_back(std::move(resource)); });
    reader.Feed(xml);
    if (!reader.Finish()) resources.clear();
    return resources;
}

} // namespace nm
