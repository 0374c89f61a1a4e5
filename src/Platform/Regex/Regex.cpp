/*
 * Wraps PCRE2's 8-bit API behind Regex and RegexMatch. The constructor compiles the pattern once
 * into a Code record that is freed with the Regex. Each Match call creates its own match data
 * sized from the pattern, so calls share only the compiled code, and it copies the offset vector
 * into views of the subject. RegexMatch keeps a pointer back to its Regex to turn group names into
 * numbers, so both the Regex and the subject must outlive it.
 */
#include "Platform/Regex/Regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>

namespace nm {

namespace {

std::string ErrorText(int code)
{
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(code, text, sizeof text);
    return reinterpret_cast<const char*>(text);
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

} // namespace

struct Regex::Code {
    pcre2_code* Compiled = nullptr;
    ~Code() { pcre2_code_free(Compiled); }
};

Regex::Regex(std::string_view pattern, RegexOptions options) : code_(std::make_unique<Code>())
{
    uint32_t flags = 0;
    if (options.Caseless) flags |= PCRE2_CASELESS;
    // PCRE2_MATCH_INVALID_UTF lets a subject with invalid UTF-8 be matched, with those sequences
    // never matching, instead of the whole match failing with an error.
    if (options.Unicode) flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->Compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    if (!code_->Compiled)
        throw std::logic_error("The pattern '" + std::string(pattern) + "' does not compile at " +
                               std::to_string(offset) + ": " + ErrorText(error));
}

Regex::~Regex() = default;

std::optional<RegexMatch> Regex::Match(std::string_view subject) const
{
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code_->Compiled, nullptr));
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(code_->Compiled, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error("Matching failed: " + ErrorText(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // Unset groups stay empty default views. For the pattern "(x)?b" on "ab", there are two
    // groups: group 0 spans offsets 1 to 2 ("b") and group 1 is unset.
    std::vector<std::string_view> groups(pcre2_get_ovector_count(data.get()));
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (ovector[2 * i] != PCRE2_UNSET)
            groups[i] = subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    return RegexMatch(*this, std::move(groups));
}

int Regex::GroupNumber(std::string_view name) const
{
    int number =
        pcre2_substring_number_from_name(code_->Compiled, reinterpret_cast<PCRE2_SPTR>(std::string(name).c_str()));
    if (number < 0) throw std::logic_error("The pattern has no group '" + std::string(name) + "'");
    return number;
}

RegexMatch::RegexMatch(const Regex& regex, std::vector<std::string_view> groups)
    : regex_(&regex), groups_(std::move(groups))
{
}

std::string_view RegexMatch::Group(int number) const
{
    // A number outside the match's groups, negative ones included, gives an empty view, as an
    // unset group does.
    return number >= 0 && static_cast<std::size_t>(number) < groups_.size() ? groups_[number] : std::string_view();
}

std::string_view RegexMatch::Group(std::string_view name) const
{
    return Group(regex_->GroupNumber(name));
}

} // namespace nm
