#include "Service/SelfUpdateService.hpp"

#include "Platform/Crypto/Digest.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Process/OperatingSystem.hpp"
#include "Platform/Zip/ZipExtract.hpp"
#include "Service/ArchiveDownload.hpp"
#include "Service/HttpLoggingHandler.hpp"
#include "Service/LauncherOptions.hpp"
#include "Service/ProcessService.hpp"
#include "Service/SelfUpdateArchiveChoice.hpp"
#include "Web/AotLeanSerializationContext.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <algorithm>
#include <system_error>

namespace nm {

namespace {

// A program file moved aside, to be put back when the unpacking fails.
struct MovedFile {
    std::filesystem::path Original;
    std::filesystem::path Backup;
};

// The failures of a request that end the self-update with a page text; anything else goes on.
bool IsRequestFailure(const std::exception& error)
{
    return dynamic_cast<const HttpRequestError*>(&error) || dynamic_cast<const OperationCanceled*>(&error);
}

void PutBack(const std::vector<MovedFile>& moved)
{
    for (const auto& file : moved) {
        std::error_code error;
        std::filesystem::rename(file.Backup, file.Original, error);
    }
}

} // namespace

SelfUpdateService::SelfUpdateService(ProcessService& processService_, const Settings& settings,
                                     std::chrono::milliseconds requestTimeout)
    : httpClient(
          std::make_unique<HttpClient>(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()),
                                       HttpClientOptions{.Timeout = requestTimeout})),
      processService(processService_), downloadsAddress(settings.WebsiteOrigin + "/api/launcher-downloads"),
      ownVersion(settings.Version)
{
}

SelfUpdateService::~SelfUpdateService() = default;

const std::vector<std::string>& SelfUpdateService::ProtectedBinaries()
{
    static const std::vector<std::string> names = [] {
        if (CurrentOperatingSystem == OperatingSystem::Windows)
            return std::vector<std::string>{"NMLauncher.exe", "Photino.Native.dll", "WebView2Loader.dll"};
        return std::vector<std::string>{"NMLauncher", "NMLauncher.dll", "Photino.Native.so"};
    }();
    return names;
}

std::filesystem::path SelfUpdateService::BackupPath(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    // "NMLauncher" and "NMLauncher.dll" would share "NMLauncher.bak"; the second keeps its full name.
    if (CurrentOperatingSystem != OperatingSystem::Windows && name == "NMLauncher.dll")
        return path.parent_path() / (name + ".bak");
    std::size_t dot = name.rfind('.');
    return path.parent_path() / ((dot == std::string::npos ? name : name.substr(0, dot)) + ".bak");
}

std::optional<DigestAlgorithm> SelfUpdateService::ChecksumAlgorithm(const std::optional<std::string>& algorithm)
{
    static const std::pair<std::string_view, DigestAlgorithm> names[] = {{"sha256", DigestAlgorithm::Sha256},
                                                                         {"sha512", DigestAlgorithm::Sha512},
                                                                         {"sha1", DigestAlgorithm::Sha1},
                                                                         {"md5", DigestAlgorithm::Md5}};
    if (!algorithm) return std::nullopt;
    for (const auto& [name, digest] : names)
        if (EqualsIgnoreAsciiCase(*algorithm, name)) return digest;
    return std::nullopt;
}

std::optional<std::string> SelfUpdateService::ComputeChecksum(const std::optional<std::string>& algorithm,
                                                              std::string_view data)
{
    const std::optional<DigestAlgorithm> digest = ChecksumAlgorithm(algorithm);
    if (!digest) return std::nullopt;
    return DigestHex(*digest, data);
}

bool SelfUpdateService::BackupProtectedBinary(const std::filesystem::path& path, PhotinoWindow& window)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::filesystem::rename(path, BackupPath(path), error);
    if (!error) return true;
    PhotinoExtensions::SendMessageText(window,
                                       "Warnung: Konnte " + path.string() + " nicht verschieben: " + error.message());
    return false;
}

bool SelfUpdateService::UpdateLauncher(PhotinoWindow& window, const std::filesystem::path& installDir)
{
    if (!selfUpdateEnabled) {
        PhotinoExtensions::SendMessageText(window, "Selbst-Update des Launchers wurde deaktiviert");
        return false;
    }
    PhotinoExtensions::SendMessageText(window, "Prüfe auf neue Launcher-Version");
    std::optional<std::string> platform = CurrentPlatformTag();
    if (!platform) {
        PhotinoExtensions::SendMessageText(window, "Betriebssystem nicht erkannt! Bitte melden.");
        return false;
    }
    std::optional<LauncherDownloadsResponse> list;
    try {
        HttpResponse answer = httpClient->Get(downloadsAddress);
        answer.EnsureSuccessStatusCode();
        list = AotLeanSerializationContext::Default().Deserialize<LauncherDownloadsResponse>(answer.ReadAsString());
    } catch (const std::exception& e) {
        if (!IsRequestFailure(e) && !dynamic_cast<const JsonError*>(&e)) throw;
        PhotinoExtensions::SendMessageText(
            window, std::string("Die Launcher-Downloads konnten nicht abgefragt werden: '") + e.what() + "'");
        return false;
    }
    std::optional<LauncherArchive> chosen = ChooseLauncherArchive(list, *platform);
    if (!chosen) {
        PhotinoExtensions::SendMessageText(
            window, "Launcher für das aktuelle Betriebssystem nicht gefunden! Bitte den Fehler melden.");
        return false;
    }
    std::string version = chosen->Version.ToString();
    if (version == ownVersion) {
        PhotinoExtensions::SendMessageText(window,
                                           "Launcher liegt bereits in der erwarteten Version '" + version + "' vor.");
        return false;
    }
    PhotinoExtensions::SendMessageText(window, "Führe Update auf Version '" + version + "' durch...");
    PhotinoExtensions::SendMessageText(window, "Lade Update herunter...");
    const std::optional<DigestAlgorithm> algorithm = ChecksumAlgorithm(list->Algorithm);
    std::optional<ArchiveDownload> archive;
    try {
        archive.emplace(*httpClient, *chosen->File.Url, installDir, std::stop_token{}, algorithm);
    } catch (const std::exception& e) {
        // An address that is not absolute http(s) fails like any other download.
        if (!IsRequestFailure(e) && !dynamic_cast<const ArgumentError*>(&e)) throw;
        PhotinoExtensions::SendMessageText(window, std::string("Der Download des Updates ist fehlgeschlagen: '") +
                                                       e.what() + "'");
        return false;
    }
    const std::optional<std::string>& checksum = archive->DigestHex();
    if (!checksum) {
        PhotinoExtensions::SendMessageText(window, "Unbekannter Prüfsummen-Algorithmus '" +
                                                       list->Algorithm.value_or("") + "'. Update abgebrochen!");
        return false;
    }
    if (!chosen->File.Checksum || !EqualsIgnoreAsciiCase(*chosen->File.Checksum, *checksum)) {
        PhotinoExtensions::SendMessageText(window,
                                           "Die Prüfsumme des Updates stimmt nicht überein. Update abgebrochen!");
        return false;
    }
    Install(archive->File(), installDir, window);
    archive.reset();
    std::string program =
        (installDir / (CurrentOperatingSystem == OperatingSystem::Windows ? "NMLauncher.exe" : "NMLauncher")).string();
    return processService.StartProcess(program,
                                       std::vector<std::string>{LauncherOptions::UpdatedFrom().Name(), ownVersion,
                                                                LauncherOptions::NoSelfUpdate().Name()},
                                       &window, std::nullopt);
}

void SelfUpdateService::Install(const std::filesystem::path& archiveFile, const std::filesystem::path& installDir,
                                PhotinoWindow& window)
{
    std::vector<MovedFile> moved;
    for (const auto& name : ProtectedBinaries()) {
        std::filesystem::path path = installDir / name;
        if (BackupProtectedBinary(path, window)) moved.push_back({path, BackupPath(path)});
    }
    PhotinoExtensions::SendMessageText(window, "Entpacke Update...");
    try {
        ExtractZip(archiveFile, installDir);
    } catch (...) {
        // The player keeps a launcher that starts: the program files go back where they were.
        PutBack(moved);
        throw;
    }
    if (CurrentOperatingSystem != OperatingSystem::Windows) {
        std::error_code ignored;
        std::filesystem::path launcher = installDir / "NMLauncher";
        if (std::filesystem::exists(launcher, ignored))
            std::filesystem::permissions(launcher, std::filesystem::perms(0755), ignored);
    }
}

} // namespace nm
