/*
 * Parses a WebDAV multistatus body with libxml2's push parser in SAX mode, building a tree only
 * for what it reads. State is reached through the parser's _private pointer. Its callbacks forward
 * events to libxml2's tree builder only for the root (without attributes) and for everything
 * inside a DAV response directly under a DAV multistatus root; all else is skipped. When a
 * response closes, EndElement strips layout whitespace, reads the response into a WebDavResource,
 * frees its subtree and calls the handler. Feed splits input into chunks and checks the size
 * limits after each one; Finish ends parsing and decides whether the document was readable.
 */
#include "Platform/WebDav/Multistatus.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nm {

namespace {
constexpr const char* davNamespace = "DAV:";
// A listing names a few dozen distinct elements, prefixes and namespaces.
constexpr std::size_t namesLimit = 1024 * 1024;

struct ParserDeleter {
    void operator()(xmlParserCtxt* parser) const
    {
        // The tree built by the SAX2 callbacks hangs in myDoc; it is freed and the pointer cleared
        // before the context goes.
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

bool IsDav(const xmlChar* uri, const xmlChar* name, const char* localName)
{
    // Both the namespace URI and the local name must match; an element with no namespace URI never
    // counts as DAV, whatever its prefix.
    return uri && std::strcmp(Text(uri), davNamespace) == 0 && std::strcmp(Text(name), localName) == 0;
}

bool IsDav(const xmlNode* node, const char* localName)
{
    return node->type == XML_ELEMENT_NODE && node->ns && IsDav(node->ns->href, node->name, localName);
}

template <typename Visit> void ForEachChild(xmlNode* parent, const char* davName, Visit visit)
{
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsDav(child, davName)) visit(child);
}

bool IsBlank(const xmlNode* node)
{
    // A text node with no content pointer is not blank, while one with empty content is.
    if (node->type != XML_TEXT_NODE || !node->content) return false;
    for (const xmlChar* c = node->content; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    return true;
}

// Drops whitespace that only lays out child elements, so inner XML holds no indentation.
void DropLayoutWhitespace(xmlNode* parent)
{
    // First pass: whitespace is dropped only among siblings that include an element, so a property
    // holding nothing but spaces keeps them.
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

// Serializes each child without indentation (level 0, format 0), so the element's own tags are
// left out and the children come out as markup.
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
    // Needs three characters after the first space; "HTTP/1.1 20" gives nothing, as does any
    // non-digit among those three.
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
    // With several status children, the last one decides.
    ForEachChild(propstat, "status", [&](xmlNode* status) { code = StatusCode(Content(status)); });
    // A propstat without a readable status counts as failed, so its properties are skipped.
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
    // The bytes fed so far.
    std::size_t Received = 0;
    // Open elements; the root is at depth 1.
    int Depth = 0;
    bool MultistatusRoot = false;
    bool HasDoctype = false;
    bool InResponse = false;
    // Where the open response element began, in the parser's input.
    unsigned long ResponseStart = 0;

    // context is the parser context, whose _private the constructor points at this State.
    static State& Of(void* context) { return *static_cast<State*>(static_cast<xmlParserCtxt*>(context)->_private); }

    unsigned long Position() const
    {
        const xmlParserInput* input = Parser->input;
        // Absolute offset in the whole input: the bytes already discarded plus how far the parser
        // stands into its current buffer.
        return input->consumed + static_cast<unsigned long>(input->cur - input->base);
    }

    // The bytes of the open response element, or else the input the parser holds unread.
    unsigned long Held() const
    {
        const xmlParserInput* input = Parser->input;
        // A stopped parser holds nothing that counts.
        if (!input || Parser->disableSAX) return 0;
        const unsigned long end = input->consumed + static_cast<unsigned long>(input->end - input->base);
        // For example, with consumed 1000, the buffer's end at offset 500 and ResponseStart 1200,
        // the end is 1500 and 300 bytes are held.
        return end - (InResponse ? ResponseStart : Position());
    }

    void CheckLimits() const
    {
        // Past namesLimit the parser finds no room for a name.
        if (Parser->errNo == XML_ERR_NO_MEMORY)
            throw MultistatusLimitError("has more distinct names than " + std::to_string(namesLimit) + " bytes hold");
        // Held counts what the last chunk left in the parser's buffer, so this check has to follow
        // each chunk.
        if (Held() <= ElementLimit) return;
        throw MultistatusLimitError(
            std::string(InResponse ? "has a response element" : "has a part outside response elements") +
            " larger than " + std::to_string(ElementLimit) + " bytes");
    }

    static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                             const xmlChar** attributes)
    {
        State& state = Of(context);
        // Depth counts every element, built or not, so depth 2 means a direct child of the root.
        if (++state.Depth == 1) {
            state.MultistatusRoot = IsDav(uri, localName, "multistatus");
            // Only the root's namespaces are of use: the responses' names may use them.
            xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, 0, 0, nullptr);
            return;
        }
        // A response anywhere other than directly under a DAV multistatus root is never built.
        if (state.Depth == 2 && state.MultistatusRoot && IsDav(uri, localName, "response")) {
            state.InResponse = true;
            state.ResponseStart = state.Position();
        }
        // Elements nested in a response are built too, attributes included, under the open node.
        if (state.InResponse)
            xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                  defaultedCount, attributes);
    }

    // A complete response is read, handed over and freed at once.
    static void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        auto* parser = static_cast<xmlParserCtxt*>(context);
        State& state = Of(context);
        const int depth = state.Depth--;
        // Only elements whose start went to the tree builder are ended there, so the builder's
        // open node stays in step.
        if (depth > 1 && !state.InResponse) return;
        // The node is taken before the builder ends it and moves parser->node back to the parent.
        xmlNode* node = parser->node;
        xmlSAX2EndElementNs(context, localName, prefix, uri);
        // Depth 1 is the root closing; only an end at depth 2 completes a response.
        if (depth != 2) return;
        state.InResponse = false;
        try {
            DropLayoutWhitespace(node);
            WebDavResource resource = ReadResponse(parser->myDoc, node);
            // The subtree is freed before the handler runs, so the tree holds at most one response
            // at a time.
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            state.OnResource(std::move(resource));
        } catch (...) {
            // The exception is kept from libxml2's C frames: it is stored and the parser stopped,
            // and Feed or Finish raises it.
            state.Failure = std::current_exception();
            xmlStopParser(parser);
        }
    }

    static void Characters(void* context, const xmlChar* text, int length)
    {
        if (Of(context).InResponse) xmlSAX2Characters(context, text, length);
    }
    static void Comment(void* context, const xmlChar* text)
    {
        if (Of(context).InResponse) xmlSAX2Comment(context, text);
    }
    static void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data)
    {
        if (Of(context).InResponse) xmlSAX2ProcessingInstruction(context, target, data);
    }
    // Any internal subset stops parsing at once, before its entities can be expanded; Finish then
    // reports the document as unreadable.
    static void Doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        Of(context).HasDoctype = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }
};

MultistatusReader::MultistatusReader(ResourceHandler onResource) : state_(std::make_unique<State>())
{
    static std::once_flag once;
    // xmlInitParser runs once per process, before any reader's first parse.
    std::call_once(once, [] { xmlInitParser(); });

    state_->OnResource = std::move(onResource);
    xmlSAXHandler handler{};
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = &State::StartElement;
    handler.endElementNs = &State::EndElement;
    handler.characters = &State::Characters;
    // Ignorable whitespace is routed like other text, so DropLayoutWhitespace alone decides which
    // whitespace goes.
    handler.ignorableWhitespace = &State::Characters;
    handler.comment = &State::Comment;
    handler.processingInstruction = &State::ProcessingInstruction;
    handler.internalSubset = &State::Doctype;
    state_->Parser.reset(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
    if (!state_->Parser) throw std::bad_alloc();
    // No network access for external resources, no error output, and CDATA sections reach the tree
    // as plain text.
    xmlCtxtUseOptions(state_->Parser.get(),
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    // Set before any parsing, because every callback finds its State through it.
    state_->Parser->_private = state_.get();
    // The parser keeps every distinct name it meets, also of what is passed over.
    xmlDictSetLimit(state_->Parser->dict, namesLimit);
}

MultistatusReader::~MultistatusReader() = default;

void MultistatusReader::Feed(std::string_view piece)
{
    // Small pieces keep what the parser takes in at once small against the element limit.
    constexpr std::size_t mostAtOnce = 64 * 1024;
    State& state = *state_;
    // Written as a subtraction so that adding the size to Received cannot overflow; Received never
    // exceeds DocumentLimit.
    if (piece.size() > DocumentLimit - state.Received)
        throw MultistatusLimitError("is larger than " + std::to_string(DocumentLimit) + " bytes");
    state.Received += piece.size();
    // Feeding stops once a callback has stored a failure; the remaining bytes are not parsed,
    // though Received already counted them.
    while (!piece.empty() && !state.Failure) {
        std::size_t size = std::min(piece.size(), mostAtOnce);
        xmlParseChunk(state.Parser.get(), piece.data(), static_cast<int>(size), 0);
        piece.remove_prefix(size);
        // Because this runs after every chunk, the parser holds at most about ElementLimit plus
        // one chunk before the error is raised.
        state.CheckLimits();
    }
    if (state.Failure) std::rethrow_exception(state.Failure);
}

bool MultistatusReader::Finish()
{
    if (state_->Failure) std::rethrow_exception(state_->Failure);
    // The terminating call parses what is left and may still hand over a last response.
    xmlParseChunk(state_->Parser.get(), nullptr, 0, 1);
    if (state_->Failure) std::rethrow_exception(state_->Failure);
    xmlDoc* doc = state_->Parser->myDoc;
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    // Readable means well formed, with no document type declaration, and with a DAV multistatus
    // root, the one element built outside responses.
    return state_->Parser->wellFormed && !state_->HasDoctype && root && IsDav(root, "multistatus");
}

std::vector<WebDavResource> ReadMultistatus(std::string_view xml)
{
    std::vector<WebDavResource> resources;
    MultistatusReader reader([&](WebDavResource&& resource) { resources.push_back(std::move(resource)); });
    reader.Feed(xml);
    // Resources already collected from an unreadable document are discarded.
    if (!reader.Finish()) resources.clear();
    return resources;
}

} // namespace nm
