/*
 * Turns a test case's index and a text describing it into a name made of letters, digits and
 * underscores. Texts made only of signs are spelled out instead.
 */
#include "ParamName.hpp"

#include <algorithm>
#include <cstdio>

namespace nm::test {

namespace {

bool Plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A word for a character that a name cannot hold.
std::string Spelled(char c)
{
    switch (c) {
    case '-':
        return "Dash";
    case '/':
        return "Slash";
    case '\\':
        return "Backslash";
    case '?':
        return "Question";
    case '.':
        return "Dot";
    case ' ':
        return "Blank";
    case '\t':
        return "Tab";
    case '\n':
        return "Newline";
    case '\r':
        return "Return";
    case '=':
        return "Equals";
    case '+':
        return "Plus";
    default: {
        char hex[8];
        // A character without a word becomes X plus two hex digits, so '#' gives "X23".
        std::snprintf(hex, sizeof hex, "X%02X", static_cast<unsigned char>(c));
        return hex;
    }
    }
}

} // namespace

std::string ParamName(std::size_t index, std::string_view text)
{
    constexpr std::size_t Longest = 48;
    std::string name = std::to_string(index);
    if (text.empty()) return name + "_Empty";
    // A text of signs alone is spelled out, so that "-?" and "/?" keep apart.
    if (std::none_of(text.begin(), text.end(), Plain)) {
        for (char c : text) {
            // The length is checked before each piece is added, so the last piece can push the
            // name past 48, by up to "_Backslash".
            if (name.size() >= Longest) break;
            name += "_" + Spelled(c);
        }
        return name;
    }
    bool gap = true;
    for (char c : text) {
        if (name.size() >= Longest) break;
        if (Plain(c)) {
            if (gap) name += '_';
            name += c;
        }
        // A plain character gets a leading "_" only when it is the first one or follows signs, and
        // trailing signs add nothing: ParamName(2, "a.b.") gives "2_a_b".
        gap = !Plain(c);
    }
    return name;
}

std::string ParamName(std::size_t index, const std::vector<std::string>& args)
{
    // An empty list goes through the text overload as "none", so index 5 gives "5_none".
    if (args.empty()) return ParamName(index, "none");
    std::string joined;
    for (const auto& arg : args)
        joined += (joined.empty() ? "" : " ") + arg;
    return ParamName(index, joined);
}

} // namespace nm::test
