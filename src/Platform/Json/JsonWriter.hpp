#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

class JsonNode;

// Writes indented JSON: one member or element per line, two blanks per level, ": " after a name,
// the platform's line break, "{}" and "[]" for empty containers. Strings are escaped as both
// contracts require: printable ASCII stays, except < > & ' " + ` which become \u003C and the like;
// the backslash and \b \f \n \r \t take their short escapes; every other control character and
// everything beyond ASCII becomes \uXXXX with upper-case hex (two escapes beyond U+FFFF).
class JsonWriter {
public:
#ifdef _WIN32
    static constexpr std::string_view NewLine = "\r\n";
#else
    static constexpr std::string_view NewLine = "\n";
#endif

    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();
    // The name of the next member; its value follows with one of the value calls.
    void PropertyName(std::string_view name);
    // Throws JsonError when the text is not well-formed UTF-8.
    void String(std::string_view text);
    void Integer(std::int64_t value);
    void Null();
    // Any value as read, numbers with their original text.
    void Node(const JsonNode& node);

    // The text written so far; complete once every container is closed.
    std::string Take() &&;

private:
    struct Level {
        bool object;
        bool empty;
    };

    void BeforeValue();
    void BreakLine();
    void Close(char bracket);

    std::string out;
    std::vector<Level> levels;
    bool afterName = false;
};

} // namespace nm
