#pragma once

#include "Platform/Json/JsonRecord.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nm {

// A fixed set of reading rules over the shared value and record rules. Reading a whole text gives
// the value, or nothing when the text is the JSON literal null; anything refused throws JsonError
// (or the error of a member converter) and no partial value escapes.
class JsonContract {
public:
    explicit JsonContract(JsonUndeclared undeclared) : undeclared(undeclared) {}

    template <class T> std::optional<T> Read(std::string_view json) const
    {
        const JsonNode root = JsonNode::Parse(json);
        return JsonValueTraits<std::optional<T>>::Read(root, JsonReadContext::Root(undeclared));
    }

    template <class T> std::string Write(const T& value) const
    {
        JsonWriter writer;
        JsonValueTraits<T>::Write(writer, value);
        return std::move(writer).Take();
    }

private:
    JsonUndeclared undeclared;
};

} // namespace nm
