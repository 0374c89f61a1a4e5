/*
 * Builds child contexts that link back to their parent and turns that chain into a path for error
 * texts. Member and Element copy the rule for undeclared members down the chain. Where walks the
 * parents up to the root, so every JsonError thrown by Fail or Mismatch names where the value
 * sits, e.g. "JSON value at $.Files[2].Size: ...".
 */
#include "Platform/Json/JsonReadContext.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Json/JsonNode.hpp"

namespace nm {

JsonReadContext JsonReadContext::Member(std::string_view memberName) const
{
    JsonReadContext child(undeclared);
    child.parent = this;
    child.name = memberName;
    return child;
}

JsonReadContext JsonReadContext::Element(std::size_t elementIndex) const
{
    JsonReadContext child(undeclared);
    child.parent = this;
    child.index = elementIndex;
    child.element = true;
    return child;
}

std::string JsonReadContext::Where() const
{
    if (!parent) return "$";
    std::string path = parent->Where();
    if (element) return path + "[" + std::to_string(index) + "]";
    return path + "." + std::string(name);
}

void JsonReadContext::Fail(std::string_view what) const
{
    throw JsonError("JSON value at " + Where() + ": " + std::string(what));
}

void JsonReadContext::Mismatch(std::string_view expected, const JsonNode& found) const
{
    std::string text = "expected " + std::string(expected) + ", found " + std::string(found.KindName());
    // A number's own token is added, e.g. "expected an integer from 0 to 9, found a number 1.5",
    // because the kind alone would not show why it was refused.
    if (found.GetKind() == JsonNode::Kind::Number) text += " " + found.NumberText();
    Fail(text);
}

} // namespace nm
