#pragma once

#include "Service/Model/ForumMessage.hpp"

#include <string>
#include <string_view>

namespace nm {

class JsonNode;
class JsonReadContext;
class JsonWriter;

// The forum's date form "yyyy-MM-dd HH:mm:ss": exactly these fields with these separators, no zone,
// no fraction, a date that exists and a valid time of day. Without state.
class ForumDateTimeConverter {
public:
    // A JSON string in the form above. Null or a text in another form: FormatError naming the text;
    // any other JSON kind: JsonError.
    static ForumDateTime Read(const JsonNode& node, const JsonReadContext& context);
    // The value as a JSON string; a fraction of a second is dropped.
    static void Write(JsonWriter& writer, ForumDateTime value);

    // Throws FormatError for a text not in the form.
    static ForumDateTime Parse(std::string_view text);
    static std::string Format(ForumDateTime value);
};

} // namespace nm
