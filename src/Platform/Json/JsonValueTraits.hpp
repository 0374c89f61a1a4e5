#pragma once

#include "Platform/Json/JsonNode.hpp"
#include "Platform/Json/JsonReadContext.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nm {

// How a value of type T is read from and written to JSON under the contracts' shared rules:
// static T Read(const JsonNode&, const JsonReadContext&) and static void Write(JsonWriter&, const T&).
// A member converter has the same two functions. Records are covered in JsonRecord.hpp.
template <class T> struct JsonValueTraits;

// A JSON string only.
template <> struct JsonValueTraits<std::string> {
    static std::string Read(const JsonNode& node, const JsonReadContext& context);
    static void Write(JsonWriter& writer, const std::string& value) { writer.String(value); }
};

// An integer token in the type's range only: no string, fraction, exponent or null.
template <> struct JsonValueTraits<std::int32_t> {
    static std::int32_t Read(const JsonNode& node, const JsonReadContext& context);
    static void Write(JsonWriter& writer, std::int32_t value) { writer.Integer(value); }
};

template <> struct JsonValueTraits<std::int64_t> {
    static std::int64_t Read(const JsonNode& node, const JsonReadContext& context);
    static void Write(JsonWriter& writer, std::int64_t value) { writer.Integer(value); }
};

// Any JSON value, held as read.
template <> struct JsonValueTraits<JsonNode> {
    static JsonNode Read(const JsonNode& node, const JsonReadContext&) { return node; }
    static void Write(JsonWriter& writer, const JsonNode& value) { writer.Node(value); }
};

// JSON null is the absent value; anything else is read as T.
template <class T> struct JsonValueTraits<std::optional<T>> {
    static std::optional<T> Read(const JsonNode& node, const JsonReadContext& context)
    {
        if (node.IsNull()) return std::nullopt;
        return JsonValueTraits<T>::Read(node, context);
    }

    static void Write(JsonWriter& writer, const std::optional<T>& value)
    {
        if (value) {
            JsonValueTraits<T>::Write(writer, *value);
        } else {
            writer.Null();
        }
    }
};

// A JSON array, each element read as T.
template <class T> struct JsonValueTraits<std::vector<T>> {
    static std::vector<T> Read(const JsonNode& node, const JsonReadContext& context)
    {
        if (node.GetKind() != JsonNode::Kind::Array) context.Mismatch("an array", node);
        std::vector<T> list;
        list.reserve(node.Elements().size());
        for (std::size_t i = 0; i < node.Elements().size(); ++i) {
            list.push_back(JsonValueTraits<T>::Read(node.Elements()[i], context.Element(i)));
        }
        return list;
    }

    static void Write(JsonWriter& writer, const std::vector<T>& list)
    {
        writer.StartArray();
        for (const T& element : list)
            JsonValueTraits<T>::Write(writer, element);
        writer.EndArray();
    }
};

// A JSON object, one entry per member under its name as written (exact keys; a repeated name keeps
// the later value).
template <class V> struct JsonValueTraits<std::map<std::string, V>> {
    static std::map<std::string, V> Read(const JsonNode& node, const JsonReadContext& context)
    {
        if (node.GetKind() != JsonNode::Kind::Object) context.Mismatch("an object", node);
        std::map<std::string, V> map;
        for (const JsonMember& member : node.Members()) {
            map.insert_or_assign(member.Name, JsonValueTraits<V>::Read(member.Value, context.Member(member.Name)));
        }
        return map;
    }

    static void Write(JsonWriter& writer, const std::map<std::string, V>& map)
    {
        writer.StartObject();
        for (const auto& [key, value] : map) {
            writer.PropertyName(key);
            JsonValueTraits<V>::Write(writer, value);
        }
        writer.EndObject();
    }
};

} // namespace nm
