#include "Service/NextcloudService.hpp"

#include "Platform/Crypto/Digest.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Regex/Regex.hpp"
#include "Service/ClientFileProgress.hpp"
#include "Service/FileDownload.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace nm {

namespace fs = std::filesystem;

namespace {

// Matched on bytes, so only ASCII letters match without regard to case.
const Regex& WebDavChecksumPropertyRegex()
{
    static const Regex regex("^<[^>]+>.*SHA1:(?<checksum>[a-f0-9]+).*<[^>]+>$", {.Caseless = true});
    return regex;
}

std::string MatchChecksum(std::string_view value)
{
    std::optional<RegexMatch> match = WebDavChecksumPropertyRegex().Match(value);
    return match ? std::string(match->Group("checksum")) : std::string();
}

// The folders of a relative folder whose names the listing joined with "\".
std::vector<std::string> SplitRelativeDir(const std::string& relativeDir)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = relativeDir.find('\\', start);
        std::string part = relativeDir.substr(start, end - start);
        if (!part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// targetDir joined with the relative folder and the name; nothing when a part is rooted or the
// result would not name a file below targetDir.
std::optional<fs::path> LocalPathBelow(const fs::path& targetDir, const std::string& relativeDir,
                                       const std::string& name)
{
    if (name.empty()) return std::nullopt;
    std::vector<std::string> parts = SplitRelativeDir(relativeDir);
    parts.push_back(name);
    fs::path local = targetDir;
    for (const auto& part : parts) {
        if (fs::path(part).has_root_path()) return std::nullopt;
        local /= part;
    }
    fs::path normal = local.lexically_normal();
    fs::path relative = normal.lexically_relative(targetDir.lexically_normal());
    if (!normal.has_filename() || relative.empty() || *relative.begin() == "." || *relative.begin() == "..")
        return std::nullopt;
    return local;
}

} // namespace

class NextcloudService::ManagedFiles {
public:
    void Add(fs::path path)
    {
        std::lock_guard lock(mutex_);
        paths_.insert(std::move(path));
    }
    const std::set<fs::path>& Paths() const { return paths_; }

private:
    std::mutex mutex_;
    std::set<fs::path> paths_;
};

bool NextcloudService::UpdateClientFiles(PhotinoWindow& window, const fs::path& targetDir)
{
    PhotinoExtensions::SendMessageText(window, "Frage Daten bei der Cloud an");
    ManagedFiles managedFiles;
    try {
        std::optional<std::string> path = FetchSpacePath(window, "/Nebelmoor");
        if (!path) return true;

        MirrorClientFiles(window, targetDir, *path, managedFiles);
    } catch (const HttpRequestError& error) {
        PhotinoExtensions::SendMessageText(window, std::string("Dateiabgleich abgebrochen: ") + error.what());
        return false;
    } catch (const OperationCanceled& error) {
        PhotinoExtensions::SendMessageText(window, std::string("Dateiabgleich abgebrochen: ") + error.what());
        return false;
    }
    CleanUpUnmanagedFiles(window, targetDir, managedFiles.Paths());
    PhotinoExtensions::SendMessageText(window, "Dateiabgleich abgeschlossen");
    return true;
}

bool NextcloudService::LiesBelow(const fs::path& targetDir, const std::string& relativeDir, const std::string& name)
{
    return LocalPathBelow(targetDir, relativeDir, name).has_value();
}

void NextcloudService::SyncFile(PhotinoWindow& window, const fs::path& targetDir, const ListingItem& item,
                                ManagedFiles& managedFiles, ClientFileProgress& progress)
{
    std::optional<fs::path> localPath = LocalPathBelow(targetDir, item.RelativeDir, item.File.Name);
    if (!localPath) return;
    const std::string shown = localPath->string();

    std::optional<std::string> reason;
    if (!fs::is_regular_file(*localPath))
        reason = "Datei nicht vorhanden, lade herunter: ";
    else if (!EqualsIgnoreAsciiCase(item.File.Sha1, CalculateFileChecksum(*localPath)))
        reason = "Datei ist unterschiedlich, lade herunter: ";
    if (reason) {
        PhotinoExtensions::SendMessageText(window, *reason + shown);
        if (DownloadAndSave(item.File.Href, localPath->parent_path(), *localPath))
            PhotinoExtensions::SendMessageText(window, "Datei heruntergeladen: " + shown);
    }
    managedFiles.Add(localPath->lexically_normal());
    progress.FileHandled(*localPath);
}

bool NextcloudService::DownloadAndSave(const std::string& uri, const fs::path& dir, const fs::path& localPath)
{
    if (uri.empty()) throw ArgumentError("Value cannot be null or empty. (Parameter 'uri')");
    fs::create_directories(dir);
    return DownloadToFile(webDavClient->Client(), WebDavClient::GetRawFileRequest(uri), localPath).Saved;
}

std::string NextcloudService::ExtractDesiredChecksum(const WebDavResource& resource)
{
    try {
        std::optional<std::string> value = GetCheckSum(resource);
        return value ? MatchChecksum(*value) : std::string();
    } catch (const std::exception&) {
        std::throw_with_nested(std::runtime_error("Unable to extract the checksum from the WebDav response"));
    }
}

std::string NextcloudService::CalculateFileChecksum(const fs::path& path)
{
    return FileDigestHex(DigestAlgorithm::Sha1, path);
}

void NextcloudService::CleanUpUnmanagedFiles(PhotinoWindow& window, const fs::path& targetDir,
                                             const std::set<fs::path>& managedFiles)
{
    std::set<fs::path> managedFolders;
    for (const auto& file : managedFiles)
        managedFolders.insert(file.parent_path());

    const fs::path root = targetDir.lexically_normal();
    if (!fs::is_directory(root)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());

    for (const auto& file : files) {
        if (managedFiles.contains(file) || !managedFolders.contains(file.parent_path())) continue;
        fs::path destination = root / "REMOVED" / file.lexically_relative(root);
        PhotinoExtensions::SendMessageText(window, "Datei existiert nicht in der Cloud und wird verschoben: " +
                                                       file.string() + " => " + destination.string());
        fs::create_directories(destination.parent_path());
        fs::rename(file, destination);
    }
}

} // namespace nm
