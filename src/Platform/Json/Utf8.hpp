#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nm::Utf8 {

// Decodes the code point that starts at byte `pos` and moves `pos` past it. Nothing for a sequence
// that is not well-formed UTF-8 (overlong forms, surrogates, values above U+10FFFF, cut-off ends);
// `pos` is then left unchanged.
std::optional<char32_t> Decode(std::string_view text, std::size_t& pos);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string MakeValid(std::string_view text);

} // namespace nm::Utf8
