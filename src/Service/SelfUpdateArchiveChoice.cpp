/*
 * Picks the launcher archive to install from the downloads list. Each entry's name is matched
 * against the launcher file pattern, its platform is compared with the running system's tag, and
 * its version is parsed into four 32-bit parts. The highest version wins, and the result carries
 * both the entry and the version, whose ToString gives the text compared with the launcher's own
 * version.
 */
#include "Service/SelfUpdateArchiveChoice.hpp"

#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Process/OperatingSystem.hpp"
#include "Platform/Regex/Regex.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nm {

namespace {

// Caseless, with any Unicode decimal digit for \d.
const Regex& LauncherFilenameRegex()
{
    static const Regex regex(R"(^NMLauncher-(?<version>\d+\.\d+\.\d+\.\d+)-(?<platform>win|linux|osx)-x64\.zip$)",
                             {.Caseless = true, .Unicode = true});
    return regex;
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
    std::optional<RegexMatch> match = LauncherFilenameRegex().Match(name);
    if (!match) return std::nullopt;
    std::string_view whole = match->Group(0);
    std::string_view version = match->Group("version");
    // Unicode case folding would let "ſ" stand for "s"; only the ASCII cases count, so apart from
    // the version's digits the match must be ASCII.
    std::size_t versionStart = static_cast<std::size_t>(version.data() - whole.data());
    if (!IsAscii(whole.substr(0, versionStart)) || !IsAscii(whole.substr(versionStart + version.size())))
        return std::nullopt;
    return NameParts{std::string(version), std::string(match->Group("platform"))};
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
        // from_chars takes none of the non-ASCII digits that the pattern let through, and it fails
        // on a part above the int32_t range such as 2147483648; either case gives nothing.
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
        // A null name becomes empty text, which the pattern never matches.
        std::optional<NameParts> parts = MatchLauncherFilename(entry->Name.value_or(""));
        if (!parts || !EqualsIgnoreAsciiCase(parts->Platform, platformTag)) continue;
        std::optional<LauncherVersion> version = ParseVersion(parts->Version);
        if (!version) continue;
        if (!chosen || *version > chosen->Version) chosen = LauncherArchive{*entry, *version};
    }
    // The address is checked only on the winner, so a newest entry without one yields nothing even
    // when an older entry has an address.
    if (!chosen || chosen->File.Url.value_or("").empty()) return std::nullopt;
    return chosen;
}

} // namespace nm
