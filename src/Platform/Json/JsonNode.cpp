#include "Platform/Json/JsonNode.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Json/Utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

namespace nm {

namespace {
// The parser quotes the bytes it stopped at; bytes that are no UTF-8 are shown as \xHH, so the
// message can itself be written as JSON.
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (Utf8::Decode(text, pos)) {
            out.append(text, start, pos - start);
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[pos++]));
        out += hex;
    }
    return out;
}
} // namespace

// Builds the tree from the parser's events. Containers under construction stay on a stack of
// pointers; a parent's list is only appended to after its open child has been closed.
class JsonTreeBuilder : public nlohmann::json::json_sax_t {
public:
    JsonNode root;
    std::optional<std::string> failure;

    bool null() override { return Put(JsonNode::Kind::Null) != nullptr; }

    bool boolean(bool value) override
    {
        Put(JsonNode::Kind::Boolean)->boolean = value;
        return true;
    }

    bool number_integer(number_integer_t value) override { return Number(std::to_string(value), true); }
    bool number_unsigned(number_unsigned_t value) override { return Number(std::to_string(value), true); }

    bool number_float(number_float_t, const string_t& token) override
    {
        // Integer tokens beyond 64 bits reach this event too; only the token tells them apart.
        return Number(token, token.find_first_of(".eE") == std::string::npos);
    }

    bool string(string_t& value) override
    {
        Put(JsonNode::Kind::String)->text = std::move(value);
        return true;
    }

    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(JsonNode::Kind::Object); }
    bool start_array(std::size_t) override { return Open(JsonNode::Kind::Array); }

    bool key(string_t& name) override
    {
        open.back()->members.push_back(JsonMember{std::move(name), JsonNode()});
        return true;
    }

    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override
    {
        std::string_view what = error.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix; keep line, column and reason.
        if (const auto end = what.find("] "); what.starts_with("[json.exception.") && end != what.npos) {
            what.remove_prefix(end + 2);
        }
        failure = "Invalid JSON: " + ValidUtf8(what);
        return false;
    }

private:
    JsonNode* Put(JsonNode::Kind kind)
    {
        JsonNode* slot = &root;
        if (!open.empty()) {
            JsonNode& parent = *open.back();
            slot =
                parent.kind == JsonNode::Kind::Array ? &parent.elements.emplace_back() : &parent.members.back().Value;
        }
        slot->kind = kind;
        return slot;
    }

    bool Number(std::string text, bool integer)
    {
        JsonNode* node = Put(JsonNode::Kind::Number);
        node->text = std::move(text);
        node->integer = integer;
        return true;
    }

    bool Open(JsonNode::Kind kind)
    {
        if (open.size() == JsonNode::MaxDepth) {
            failure = "JSON nests deeper than " + std::to_string(JsonNode::MaxDepth) + " levels at " + Where();
            return false;
        }
        open.push_back(Put(kind));
        return true;
    }

    bool Close()
    {
        open.pop_back();
        return true;
    }

    // The path of the innermost open container, e.g. $.a[3].b.
    std::string Where() const
    {
        std::string path = "$";
        for (std::size_t i = 1; i < open.size(); ++i) {
            const JsonNode& parent = *open[i - 1];
            if (parent.kind == JsonNode::Kind::Array) {
                path += "[" + std::to_string(parent.elements.size() - 1) + "]";
            } else {
                path += "." + parent.members.back().Name;
            }
        }
        return path;
    }

    std::vector<JsonNode*> open;
};

JsonNode JsonNode::Parse(std::string_view json)
{
    JsonTreeBuilder builder;
    const bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) throw JsonError(builder.failure.value_or("Invalid JSON"));
    return std::move(builder.root);
}

std::string_view JsonNode::KindName() const
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return "a boolean";
    case Kind::Number:
        return "a number";
    case Kind::String:
        return "a string";
    case Kind::Array:
        return "an array";
    case Kind::Object:
        return "an object";
    }
    return "a value";
}

} // namespace nm
