// The client plug-in's update from its latest release on GitHub.
#include "Service/LauncherService.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Window/PhotinoWindow.hpp"
#include "Platform/Zip/ZipExtract.hpp"
#include "Service/ArchiveDownload.hpp"
#include "Service/PluginRelease.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace nm {

namespace {

namespace fs = std::filesystem;

// Appended to settings.GitHubApiOrigin.
constexpr const char* LatestReleasePath = "/repos/Brannock/NMCUOPlugin/releases/latest";
// The UTF-8 byte order mark, removed when the version file begins with it.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The installed release tag; nothing when the folder or the file is missing.
std::optional<std::string> ReadInstalledVersion(const fs::path& folder, const fs::path& versionFile)
{
    std::error_code error;
    // The error_code overloads do not throw: a folder or file that cannot be examined counts as
    // missing, and the plug-in is downloaded again.
    if (!fs::is_directory(folder, error) || !fs::is_regular_file(versionFile, error)) return std::nullopt;
    std::ifstream in(versionFile, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Cannot open the version file", versionFile,
                                   std::error_code(errno, std::generic_category()));
    // The whole file, unchanged apart from the mark: a trailing newline or blank makes the exact
    // comparison with the tag fail.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.starts_with(ByteOrderMark)) text.erase(0, ByteOrderMark.size());
    return text;
}

void WriteInstalledVersion(const fs::path& versionFile, const std::string& tag)
{
    // trunc replaces an older tag whole.
    std::ofstream out(versionFile, std::ios::binary | std::ios::trunc);
    out << tag;
    out.close();
    if (!out)
        throw fs::filesystem_error("Cannot write the version file", versionFile,
                                   std::error_code(errno, std::generic_category()));
}

// The plug-in is code the game runs: it is fetched only from GitHub's web host of the build.
void EnsureOnHost(const std::string& url, const std::string& origin)
{
    const std::string prefix = origin + "/";
    if (url.size() < prefix.size() || !EqualsIgnoreAsciiCase(std::string_view(url).substr(0, prefix.size()), prefix))
        throw HttpRequestError("The plug-in's download address '" + url + "' does not lie on " + origin);
}

} // namespace

void LauncherService::UpdatePlugin(PhotinoWindow& window)
{
    std::string failure;
    try {
        PhotinoExtensions::SendMessageText(window, "Prüfe auf neue Version des NMCUOPlugin...");
        HttpRequest request{.Method = "GET", .Uri = settings.GitHubApiOrigin + LatestReleasePath};
        request.Headers.Add("User-Agent", "NMLauncher");
        request.Headers.Add("Accept", "application/vnd.github+json");
        // The body is read only after the status check; any throw here lands in the catch below.
        const PluginRelease release = PluginRelease::Read(
            httpClient->Send(std::move(request), httpStop.get_token()).EnsureSuccessStatusCode().Body);
        if (!release.Tag || !release.DownloadUrl) {
            PhotinoExtensions::SendMessageText(window, "NMCUOPlugin-Release enthält kein Zip-Archiv! Bitte melden.");
            return;
        }
        const std::string& tag = *release.Tag;
        const fs::path dll = GetPluginDllPath();
        const fs::path folder = dll.parent_path();
        const fs::path versionFile = folder / ".version";
        // An empty optional never equals the tag, so a missing folder or version file always leads
        // to a download.
        if (ReadInstalledVersion(folder, versionFile) == tag) {
            PhotinoExtensions::SendMessageText(window, "NMCUOPlugin liegt bereits in Version '" + tag + "' vor.");
            return;
        }

        PhotinoExtensions::SendMessageText(window, "Lade NMCUOPlugin '" + tag + "' herunter...");
        EnsureOnHost(*release.DownloadUrl, settings.GitHubWebOrigin);
        const ArchiveDownload archive(*httpClient, *release.DownloadUrl, folder, httpStop.get_token());
        std::error_code error;
        // Examined before extraction: true only when no DLL lay there, so only a first install
        // sets registerPluginInProfile.
        const bool fresh = !fs::is_regular_file(dll, error);
        ExtractZip(archive.File(), folder, httpStop.get_token());
        // Written only after ExtractZip returned; an extraction that throws leaves the new tag
        // unwritten, so the next login checks and downloads again.
        WriteInstalledVersion(versionFile, tag);
        if (fresh) registerPluginInProfile = true;
        PhotinoExtensions::SendMessageText(window, "NMCUOPlugin '" + tag + "' erfolgreich abgelegt");
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    PhotinoExtensions::SendMessageText(window, "NMCUOPlugin konnte nicht aktualisiert werden: " + failure);
}

} // namespace nm
