/*
 * Reads strings and 32- and 64-bit integers from parsed nodes. Anything else is refused through
 * the context, so the error carries the value's path and, for integers, the accepted range.
 */
#include "Platform/Json/JsonValueTraits.hpp"

#include <charconv>
#include <limits>

namespace nm {
namespace {

template <class Int> Int ReadInteger(const JsonNode& node, const JsonReadContext& context)
{
    const auto refuse = [&] {
        context.Mismatch("an integer from " + std::to_string(std::numeric_limits<Int>::min()) + " to " +
                             std::to_string(std::numeric_limits<Int>::max()),
                         node);
    };
    // A token with a fraction or exponent, such as 1.0 or 1e3, is refused even when its value is
    // whole, and so is every kind other than a number.
    if (!node.IsIntegerNumber()) refuse();
    const std::string& text = node.NumberText();
    Int value = 0;
    // from_chars reports result_out_of_range for a token beyond Int, e.g. 2147483648 for int32.
    // The end check refuses a token that is not consumed in full.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) refuse();
    return value;
}

} // namespace

std::string JsonValueTraits<std::string>::Read(const JsonNode& node, const JsonReadContext& context)
{
    if (node.GetKind() != JsonNode::Kind::String) context.Mismatch("a string", node);
    return node.AsString();
}

std::int32_t JsonValueTraits<std::int32_t>::Read(const JsonNode& node, const JsonReadContext& context)
{
    return ReadInteger<std::int32_t>(node, context);
}

std::int64_t JsonValueTraits<std::int64_t>::Read(const JsonNode& node, const JsonReadContext& context)
{
    return ReadInteger<std::int64_t>(node, context);
}

} // namespace nm
