#pragma once

#include "Platform/Json/JsonWriter.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

// The expected indented text: the lines joined by the writer's line break.
inline std::string JsonLines(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (std::string_view line : lines) {
        if (!text.empty()) text += nm::JsonWriter::NewLine;
        text += line;
    }
    return text;
}
