#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nm {

class JsonNode;

// What a contract does with an object member that the record does not declare.
enum class JsonUndeclared { Refuse, Skip };

// Where a value being read sits in its document, and the contract's rule for undeclared members.
// A child context refers to its parent and to the member name in the document, so it lives only
// while both do.
class JsonReadContext {
public:
    static JsonReadContext Root(JsonUndeclared undeclared) { return JsonReadContext(undeclared); }

    JsonReadContext Member(std::string_view name) const;
    JsonReadContext Element(std::size_t index) const;

    JsonUndeclared Undeclared() const { return undeclared; }
    // The path of the value, e.g. $.Files[2].Size.
    std::string Where() const;

    // Throws JsonError with the text and the path.
    [[noreturn]] void Fail(std::string_view what) const;
    // Throws JsonError: expected this, found that kind of value.
    [[noreturn]] void Mismatch(std::string_view expected, const JsonNode& found) const;

private:
    explicit JsonReadContext(JsonUndeclared undeclared) : undeclared(undeclared) {}

    JsonUndeclared undeclared;
    const JsonReadContext* parent = nullptr;
    std::string_view name;
    std::size_t index = 0;
    bool element = false;
};

} // namespace nm
