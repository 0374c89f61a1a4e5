/*
 * Keeps HTTP headers as a vector of name/values entries that Find searches linearly, comparing
 * names by ASCII case folding. Every write path (Append behind Add and TryAdd, Set, and
 * AddMissing) looks the name up first, so each name sits in one entry only, which is why Remove
 * erases a single match. Add and Set reject bad input by throwing ArgumentError from CheckHeader,
 * while TryAdd reports it as false. Get joins an entry's values with JoinHeaderValues.
 */
#include "Platform/Http/HttpHeaders.hpp"

#include "Platform/Errors.hpp"

#include <algorithm>

namespace nm {

namespace {
bool IsTokenChar(char c)
{
    // Besides letters and digits, only this punctuation may appear in a name; space, colon, "("
    // and "," are not in it, so "Content Type" fails.
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

bool IsValidName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

void CheckHeader(std::string_view name, std::string_view value)
{
    if (!IsValidName(name)) throw ArgumentError("Invalid HTTP header name: '" + std::string(name) + "'");
    if (!IsValidHeaderValue(value))
        throw ArgumentError("The value of the HTTP header '" + std::string(name) + "' contains a line break");
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool IsValidHeaderValue(std::string_view value)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it and let
    // NUL through.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string JoinHeaderValues(const std::vector<std::string>& values)
{
    std::string joined;
    for (const auto& v : values) {
        // A separator goes in only once something has been joined, so {"a","b"} gives "a, b", and
        // an empty first value adds none: {"", "b"} gives "b".
        if (!joined.empty()) joined += ", ";
        joined += v;
    }
    return joined;
}

std::vector<HttpHeaders::Entry>::const_iterator HttpHeaders::Find(std::string_view name) const
{
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return EqualsIgnoringAsciiCase(e.Name, name); });
}

void HttpHeaders::Add(std::string_view name, std::string value)
{
    CheckHeader(name, value);
    Append(name, std::move(value));
}

bool HttpHeaders::TryAdd(std::string_view name, std::string value)
{
    if (!IsValidName(name) || !IsValidHeaderValue(value)) return false;
    Append(name, std::move(value));
    return true;
}

void HttpHeaders::Append(std::string_view name, std::string value)
{
    auto it = Find(name);
    if (it != entries_.end())
        entries_[it - entries_.begin()].Values.push_back(std::move(value));
    else
        entries_.push_back(Entry{std::string(name), {std::move(value)}});
}

void HttpHeaders::Set(std::string_view name, std::string value)
{
    CheckHeader(name, value);
    auto it = Find(name);
    if (it != entries_.end())
        entries_[it - entries_.begin()].Values = {std::move(value)};
    else
        entries_.push_back(Entry{std::string(name), {std::move(value)}});
}

bool HttpHeaders::Remove(std::string_view name)
{
    auto it = Find(name);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

bool HttpHeaders::Contains(std::string_view name) const
{
    return Find(name) != entries_.end();
}

std::optional<std::string> HttpHeaders::Get(std::string_view name) const
{
    auto it = Find(name);
    if (it == entries_.end()) return std::nullopt;
    return JoinHeaderValues(it->Values);
}

void HttpHeaders::AddMissing(const HttpHeaders& other)
{
    for (const auto& e : other.entries_)
        if (Find(e.Name) == entries_.end()) entries_.push_back(e);
}

} // namespace nm
