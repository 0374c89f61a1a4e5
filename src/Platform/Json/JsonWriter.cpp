/*
 * Produces indented JSON in one string, while a stack of levels records for each open container
 * whether anything has been written in it yet. Every value call passes through BeforeValue, which
 * adds the separating comma and line break. The exception is right after PropertyName, where the
 * value stays on the name's line. Close pops the level and puts the bracket on its own line only
 * when the container had content. Strings go through AppendEscaped, which copies runs of safe
 * bytes and escapes the rest.
 */
#include "Platform/Json/JsonWriter.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Json/JsonNode.hpp"
#include "Platform/Json/Utf8.hpp"

namespace nm {
namespace {

bool WrittenAsIs(unsigned char c)
{
    // Control bytes below 0x20, DEL and every byte of a multi-byte UTF-8 sequence are left to the
    // escaping below.
    if (c < 0x20 || c >= 0x7F) return false;
    switch (c) {
    case '<':
    case '>':
    case '&':
    case '\'':
    case '"':
    case '+':
    case '`':
    case '\\':
        return false;
    default:
        return true;
    }
}

void AppendUnicodeEscape(std::string& out, char32_t unit)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}

void AppendEscaped(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t run = pos;
        // Safe bytes are copied as one run rather than byte by byte.
        while (run < text.size() && WrittenAsIs(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text, pos, run - pos);
        pos = run;
        if (pos == text.size()) break;

        switch (text[pos]) {
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const std::size_t start = pos;
            const std::optional<char32_t> cp = Utf8::Decode(text, pos);
            if (!cp) throw JsonError("Text to write as JSON is not valid UTF-8 at byte " + std::to_string(start));
            if (*cp > 0xFFFF) {
                AppendUnicodeEscape(out, 0xD800 + ((*cp - 0x10000) >> 10));
                AppendUnicodeEscape(out, 0xDC00 + ((*cp - 0x10000) & 0x3FF));
            } else {
                AppendUnicodeEscape(out, *cp);
            }
            continue;
        }
        }
        ++pos;
    }
    out += '"';
}

} // namespace

void JsonWriter::StartObject()
{
    BeforeValue();
    out += '{';
    levels.push_back(Level{true, true});
}

void JsonWriter::EndObject()
{
    Close('}');
}

void JsonWriter::StartArray()
{
    BeforeValue();
    out += '[';
    levels.push_back(Level{false, true});
}

void JsonWriter::EndArray()
{
    Close(']');
}

void JsonWriter::PropertyName(std::string_view name)
{
    Level& level = levels.back();
    // A comma goes before every member except the first, and the name starts a new line at the
    // object's depth.
    if (!level.empty) out += ',';
    level.empty = false;
    BreakLine();
    AppendEscaped(out, name);
    out += ": ";
    // The flag tells the next BeforeValue to add no comma and no line break, so the value follows
    // ": " directly.
    afterName = true;
}

void JsonWriter::String(std::string_view text)
{
    BeforeValue();
    AppendEscaped(out, text);
}

void JsonWriter::Integer(std::int64_t value)
{
    BeforeValue();
    out += std::to_string(value);
}

void JsonWriter::Null()
{
    BeforeValue();
    out += "null";
}

void JsonWriter::Node(const JsonNode& node)
{
    switch (node.GetKind()) {
    case JsonNode::Kind::Null:
        Null();
        break;
    case JsonNode::Kind::Boolean:
        BeforeValue();
        out += node.AsBoolean() ? "true" : "false";
        break;
    case JsonNode::Kind::Number:
        BeforeValue();
        out += node.NumberText();
        break;
    case JsonNode::Kind::String:
        String(node.AsString());
        break;
    case JsonNode::Kind::Array:
        StartArray();
        for (const JsonNode& element : node.Elements())
            Node(element);
        EndArray();
        break;
    case JsonNode::Kind::Object:
        StartObject();
        for (const JsonMember& member : node.Members()) {
            PropertyName(member.Name);
            Node(member.Value);
        }
        EndObject();
        break;
    }
}

std::string JsonWriter::Take() &&
{
    return std::move(out);
}

void JsonWriter::BeforeValue()
{
    if (afterName) {
        afterName = false;
        return;
    }
    // A top-level value has no container, so it gets no separator or line break.
    if (levels.empty()) return;
    Level& level = levels.back();
    if (!level.empty) out += ',';
    level.empty = false;
    BreakLine();
}

void JsonWriter::BreakLine()
{
    out += NewLine;
    // The indent is two blanks per open level. Members of the outermost object get two, and Close
    // pops before breaking, so a closing bracket lines up with its opener.
    out.append(2 * levels.size(), ' ');
}

void JsonWriter::Close(char bracket)
{
    // An empty container closes right after its opening bracket, giving {} or [].
    const bool empty = levels.back().empty;
    levels.pop_back();
    if (!empty) BreakLine();
    out += bracket;
}

} // namespace nm
