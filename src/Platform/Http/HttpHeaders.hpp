#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

// An ordered set of HTTP headers. Names compare without regard to ASCII case; a header keeps the
// spelling and the position of its first addition.
class HttpHeaders {
public:
    struct Entry {
        std::string Name;
        std::vector<std::string> Values;
    };

    // Appends a value to the header, creating it at the end when it is new.
    void Add(std::string_view name, std::string value);
    // Add for header lines from outside: false, and nothing added, for an invalid name or value.
    bool TryAdd(std::string_view name, std::string value);
    // Replaces every value of the header with this one.
    void Set(std::string_view name, std::string value);
    // True when the header was there.
    bool Remove(std::string_view name);
    bool Contains(std::string_view name) const;
    // The header's values joined by ", ", or nothing when it is absent.
    std::optional<std::string> Get(std::string_view name) const;
    // Adds every header of `other` whose name is not here yet, in `other`'s order.
    void AddMissing(const HttpHeaders& other);

    const std::vector<Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

private:
    void Append(std::string_view name, std::string value);
    std::vector<Entry>::const_iterator Find(std::string_view name) const;

    std::vector<Entry> entries_;
};

// Values joined by ", ", as a header line carries them.
std::string JoinHeaderValues(const std::vector<std::string>& values);

// True when the value may stand in a header line: it holds no CR, LF or NUL.
bool IsValidHeaderValue(std::string_view value);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace nm
