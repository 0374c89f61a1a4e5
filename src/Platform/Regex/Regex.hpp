#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

struct RegexOptions {
    // Letters match without regard to case.
    bool Caseless = false;
    // The subject is UTF-8 (invalid sequences never match) and \d, \w and case folding follow
    // Unicode; otherwise the subject is bytes and only ASCII letters fold.
    bool Unicode = false;
};

class Regex;

// The groups of one match, as views into the subject it was made from.
class RegexMatch {
public:
    // The text of the group; group 0 is the whole match. An unset group is empty.
    std::string_view Group(int number) const;
    std::string_view Group(std::string_view name) const;

private:
    friend class Regex;
    RegexMatch(const Regex& regex, std::vector<std::string_view> groups);

    const Regex* regex_;
    std::vector<std::string_view> groups_;
};

// A compiled PCRE2 pattern with named groups. "." does not match a line feed and "$" also matches
// before one final line feed. Matching is safe from several threads at once.
class Regex {
public:
    // Throws std::logic_error naming the pattern and the error when it does not compile.
    Regex(std::string_view pattern, RegexOptions options);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match in `subject`, or nothing. Throws std::runtime_error when matching fails
    // (for example a resource limit of the engine).
    std::optional<RegexMatch> Match(std::string_view subject) const;

private:
    friend class RegexMatch;
    int GroupNumber(std::string_view name) const;

    struct Code;
    std::unique_ptr<Code> code_;
};

} // namespace nm
