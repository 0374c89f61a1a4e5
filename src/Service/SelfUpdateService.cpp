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
#include "Service/LauncherFileSwap.hpp"
#include "Service/LauncherOptions.hpp"
#include "Service/ProcessService.hpp"
#include "Service/SelfUpdateArchiveChoice.hpp"
#include "Web/AotLeanSerializationContext.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <iostream>
#include <system_error>

namespace nm {

namespace {

// A file or folder of the update that cannot be written, or an archive that does not fit.
bool IsFileFailure(const std::exception& error)
{
    return dynamic_cast<const std::filesystem::filesystem_error*>(&error);
}

std::string FileWarning(const std::filesystem::path& file, const std::string& what, const std::error_code& reason)
{
    return "Warnung: Konnte " + file.string() + " " + what + ": " + reason.message();
}

// A program file that could not be put back leaves the folder without a launcher that starts: the page
// and standard error hear of it.
LauncherFileSwap::FileFailure ReportPutBackFailure(PhotinoWindow& window)
{
    return [&window](const std::filesystem::path& file, const std::error_code& reason) {
        std::string text = FileWarning(file, "nicht wiederherstellen", reason);
        std::cerr << text << std::endl;
        PhotinoExtensions::SendMessageText(window, text);
    };
}

} // namespace

SelfUpdateService::SelfUpdateService(ProcessService& processService_, const Settings& settings, std::stop_token stop_,
                                     std::chrono::milliseconds requestTimeout)
    : httpClient(
          std::make_unique<HttpClient>(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()),
                                       HttpClientOptions{.Timeout = requestTimeout})),
      processService(processService_), stop(std::move(stop_)),
      downloadsAddress(settings.WebsiteOrigin + "/api/launcher-downloads"), ownVersion(settings.Version)
{
}

SelfUpdateService::~SelfUpdateService() = default;

// The failures of a request that end the self-update with a page text; anything else goes on. The
// cancellation through `stop` is none: the launcher is ending, and so does the flow, quietly.
bool SelfUpdateService::IsRequestFailure(const std::exception& error) const
{
    if (dynamic_cast<const OperationCanceled*>(&error)) return !stop.stop_requested();
    return dynamic_cast<const HttpRequestError*>(&error);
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
        HttpResponse answer = httpClient->Get(downloadsAddress, stop);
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
    // The staging folder outlives the download's folder, so a cancelled update removes the download
    // (one file) first.
    std::optional<LauncherFileSwap> swap;
    std::optional<ArchiveDownload> archive;
    try {
        archive.emplace(*httpClient, *chosen->File.Url, installDir, stop, algorithm);
    } catch (const std::exception& e) {
        // An address that is not absolute http(s) fails like any other download.
        if (!IsRequestFailure(e) && !IsFileFailure(e) && !dynamic_cast<const ArgumentError*>(&e)) throw;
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
    PhotinoExtensions::SendMessageText(window, "Entpacke Update...");
    try {
        swap.emplace(installDir);
        Install(archive->File(), *swap, window);
    } catch (const std::exception& e) {
        if (!IsFileFailure(e)) throw;
        // The program files are in place (Swap puts back what it replaced); what the update wrote is
        // removed before the page hears of it, so the text and the log have room.
        swap.reset();
        archive.reset();
        PhotinoExtensions::SendMessageText(window,
                                           std::string("Das Update konnte nicht entpackt werden: '") + e.what() + "'");
        return false;
    }
    archive.reset();
    return processService.StartProcess((installDir / LauncherFileSwap::ProgramName()).string(),
                                       std::vector<std::string>{LauncherOptions::UpdatedFrom().Name(), ownVersion,
                                                                LauncherOptions::NoSelfUpdate().Name()},
                                       &window, std::nullopt, [&] { swap->PutBack(ReportPutBackFailure(window)); });
}

// Unpacks the archive beside the launcher's files, checks it and moves it in.
void SelfUpdateService::Install(const std::filesystem::path& archiveFile, LauncherFileSwap& swap, PhotinoWindow& window)
{
    ExtractZip(archiveFile, swap.StagingFolder(), stop);
    swap.CheckStaged();
    if (CurrentOperatingSystem != OperatingSystem::Windows) {
        // The new launcher is executable before it takes the name; a failure here is not fatal.
        std::error_code ignored;
        std::filesystem::permissions(swap.StagingFolder() / LauncherFileSwap::ProgramName(),
                                     std::filesystem::perms(0755), ignored);
    }
    swap.Swap(
        [&](const std::filesystem::path& file, const std::error_code& reason) {
            PhotinoExtensions::SendMessageText(window, FileWarning(file, "nicht verschieben", reason));
        },
        ReportPutBackFailure(window));
}

} // namespace nm
