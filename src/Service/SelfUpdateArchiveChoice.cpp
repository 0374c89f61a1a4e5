#include "Service/SelfUpdateArchiveChoice.hpp"

#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Process/OperatingSystem.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nm {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Caseless, with any Unicode decimal digit for \d; "$" also matches before one final line feed.
const pcre2_code& LauncherFilenameRegex()
{
    static const std::unique_ptr<pcre2_code, CodeDeleter> regex = [] {
        const char* pattern = R"(^NMLauncher-(?<version>\d+\.\d+\.\d+\.\d+)-(?<platform>win|linux|osx)-x64\.zip$)";
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
        if (!code)
            throw std::logic_error("the launcher file name pattern does not compile, error " + std::to_string(error) +
                                   " at " + std::to_string(offset));
        return std::unique_ptr<pcre2_code, CodeDeleter>(code);
    }();
    return *regex;
}

struct NameParts {
    std::string Version;
    std::string Platform;
};

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<NameParts> MatchLauncherFilename(std::string_view name)
{
    const pcre2_code& regex = LauncherFilenameRegex();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(&regex, nullptr));
    if (!match) throw std::bad_alloc();
    int rc = pcre2_match(&regex, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, match.get(), nullptr);
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    auto group = [&](int number) {
        return name.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]);
    };
    std::string_view version = group(1);
    std::string_view whole = group(0);
    // Unicode case folding would let "ſ" stand for "s"; only the ASCII cases count, so apart from
    // the version's digits the match must be ASCII.
    std::size_t versionStart = ovector[2] - ovector[0];
    if (!IsAscii(whole.substr(0, versionStart)) || !IsAscii(whole.substr(versionStart + version.size())))
        return std::nullopt;
    return NameParts{std::string(version), std::string(group(2))};
}

// Four parts of plain ASCII digits, each at most 2,147,483,647; nothing otherwise.
std::optional<LauncherVersion> ParseVersion(std::string_view text)
{
    int32_t parts[4] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return LauncherVersion{parts[0], parts[1], parts[2], parts[3]};
}

} // namespace

std::string LauncherVersion::ToString() const
{
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build) + "." +
           std::to_string(Revision);
}

std::optional<std::string> CurrentPlatformTag()
{
    switch (CurrentOperatingSystem) {
    case OperatingSystem::Windows:
        return "win";
    case OperatingSystem::Linux:
        return "linux";
    case OperatingSystem::MacOS:
        return "osx";
    case OperatingSystem::Other:
        break;
    }
    return std::nullopt;
}

std::optional<LauncherArchive> ChooseLauncherArchive(const std::optional<LauncherDownloadsResponse>& list,
                                                     std::string_view platformTag)
{
    if (!list || !list->Files) return std::nullopt;
    std::optional<LauncherArchive> chosen;
    for (const auto& entry : *list->Files) {
        if (!entry) continue;
        std::optional<NameParts> parts = MatchLauncherFilename(entry->Name.value_or(""));
        if (!parts || !EqualsIgnoreAsciiCase(parts->Platform, platformTag)) continue;
        std::optional<LauncherVersion> version = ParseVersion(parts->Version);
        if (!version) continue;
        if (!chosen || *version > chosen->Version) chosen = LauncherArchive{*entry, *version};
    }
    if (!chosen || chosen->File.Url.value_or("").empty()) return std::nullopt;
    return chosen;
}

} // namespace nm
