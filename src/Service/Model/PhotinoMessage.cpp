/*
 * Gives the page protocol's message type a JSON form and a printable name. One name table, indexed
 * by the enum's value, serves both directions. Reading matches a name in any ASCII letter case or
 * takes a number as it is. Writing emits the name when the value has one and the raw integer
 * otherwise, and TypeName applies the same rule as text.
 */
#include "Service/Model/PhotinoMessage.hpp"

#include "Platform/Json/JsonRecord.hpp"

#include <array>
#include <string_view>

namespace nm {
namespace {

using Type = PhotinoMessage::PhotinoMessageType;

// Order must follow the enum's values, because position i is cast straight to the type and back.
constexpr std::array<std::string_view, 11> TypeNames = {
    "READY", "CONFIGURATION", "LOGIN",      "MESSAGE", "FILECOUNT", "CURRENTFILE",
    "START", "FORUMMESSAGE",  "MOVEWINDOW", "VERSION", "EXIT",
};

const std::string_view* NameOf(Type type)
{
    const auto index = static_cast<std::int32_t>(type);
    // Example: 10 gives "EXIT", while 11 or -1 gives nullptr.
    return index >= 0 && index < static_cast<std::int32_t>(TypeNames.size()) ? &TypeNames[index] : nullptr;
}

// The message type as the member's name; read from a name in any letter case or from a number in
// the 32-bit range, which is kept even when it names no member.
struct MessageTypeConverter {
    static Type Read(const JsonNode& node, const JsonReadContext& context)
    {
        if (node.GetKind() == JsonNode::Kind::Number) {
            // A number such as 42 is kept as a type value even though no member carries it.
            return static_cast<Type>(JsonValueTraits<std::int32_t>::Read(node, context));
        }
        // Anything other than a number or a string is reported as a mismatch.
        if (node.GetKind() != JsonNode::Kind::String) context.Mismatch("a message type name or number", node);
        for (std::size_t i = 0; i < TypeNames.size(); ++i) {
            // "start", "Start" and "START" all give START, value 6.
            if (EqualsIgnoreAsciiCase(TypeNames[i], node.AsString())) return static_cast<Type>(i);
        }
        // A string that matches no name fails the read; it is not taken as a number.
        context.Fail("'" + node.AsString() + "' names no message type");
    }

    static void Write(JsonWriter& writer, Type type)
    {
        if (const std::string_view* name = NameOf(type)) {
            writer.String(*name);
        } else {
            // Writing the raw number lets an unnamed value such as 42 be read back unchanged.
            writer.Integer(static_cast<std::int32_t>(type));
        }
    }
};

} // namespace

std::string PhotinoMessage::TypeName(PhotinoMessageType type)
{
    const std::string_view* name = NameOf(type);
    return name ? std::string(*name) : std::to_string(static_cast<std::int32_t>(type));
}

const JsonRecordTable<PhotinoMessage>& PhotinoMessage::JsonTable()
{
    static const JsonRecordTable<PhotinoMessage> table(
        "PhotinoMessage", {
                              Field<&PhotinoMessage::MessageType, MessageTypeConverter>("MessageType"),
                              Field<&PhotinoMessage::Value>("Value"),
                              Field<&PhotinoMessage::NextValue>("NextValue"),
                              Field<&PhotinoMessage::Message>("Message"),
                          });
    return table;
}

} // namespace nm
