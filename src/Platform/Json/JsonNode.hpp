#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nm {

struct JsonMember;

// One JSON value as the text holds it: objects keep every member in document order (repeated names
// included), numbers keep their text and whether it was an integer token.
class JsonNode {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    // The JSON null.
    JsonNode() = default;

    // Reads a text that holds exactly one JSON value (RFC 8259: no comments, no trailing commas,
    // UTF-8 only; a UTF-8 byte-order mark at the very start is skipped). Containers may nest 64
    // levels deep: the outermost object or array is level 1, and opening a 65th is refused.
    // Throws JsonError saying what failed and where.
    static JsonNode Parse(std::string_view json);

    static constexpr int MaxDepth = 64;

    Kind GetKind() const { return kind; }
    // "null", "a boolean", "a number", "a string", "an array" or "an object", for error texts.
    std::string_view KindName() const;

    bool IsNull() const { return kind == Kind::Null; }
    bool AsBoolean() const { return boolean; }
    // A number's text as written (an integer token's digits, or the token with fraction or exponent).
    const std::string& NumberText() const { return text; }
    // True for a number token without fraction and exponent, whatever its size.
    bool IsIntegerNumber() const { return kind == Kind::Number && integer; }
    const std::string& AsString() const { return text; }
    const std::vector<JsonNode>& Elements() const { return elements; }
    const std::vector<JsonMember>& Members() const { return members; }

private:
    friend class JsonTreeBuilder;

    Kind kind = Kind::Null;
    bool boolean = false;
    bool integer = false;
    std::string text;
    std::vector<JsonNode> elements;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string Name;
    JsonNode Value;
};

} // namespace nm
