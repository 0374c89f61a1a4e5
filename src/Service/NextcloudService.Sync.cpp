/*
 * Mirrors the world's cloud folder into the local client folder. UpdateClientFiles resolves the
 * space path, and MirrorClientFiles lists it and calls SyncFile for each listed file. SyncFile
 * confines the file's local path to targetDir and rejects reserved or NUL-bearing names.
 * SyncListedFile then downloads when the file is missing or its SHA-1 differs. Every relative path
 * SyncFile accepts goes into ManagedFiles, which CleanUpUnmanagedFiles reads afterwards to move
 * unlisted files aside. A network error or cancellation stops the run before that clean-up.
 */
#include "Service/NextcloudService.hpp"

#include "Platform/Crypto/Digest.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Regex/Regex.hpp"
#include "Service/ClientFileProgress.hpp"
#include "Service/FileDownload.hpp"
#include "Service/ManagedFiles.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <stdexcept>

namespace nm {

namespace fs = std::filesystem;

namespace {

// Matched on bytes, so only ASCII letters match without regard to case. The digest and the tags
// are taken whole (giving back a part of them never leads to a match), which keeps the matching of
// long values from backtracking through them.
const Regex& WebDavChecksumPropertyRegex()
{
    // The ++ quantifiers are possessive. Caseless lets "sha1:" and upper-case digits match:
    // "<oc:checksum>SHA1:ab12 MD5:cd</oc:checksum>" gives "ab12".
    static const Regex regex("^<[^>]++>.*SHA1:(?<checksum>[a-f0-9]++).*<[^>]++>$", {.Caseless = true});
    return regex;
}

// The folders of a relative folder whose names the listing joined with "\".
std::vector<std::string> SplitRelativeDir(const std::string& relativeDir)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // "a\b\" splits into "a" and "b": empty parts from leading, doubled or trailing separators
        // are dropped, and a string without "\" stays whole.
        std::size_t end = relativeDir.find('\\', start);
        std::string part = relativeDir.substr(start, end - start);
        if (!part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A listed file's place below the client folder: as joined, and normalised relative to the folder.
struct LocalFile {
    fs::path Path;
    fs::path Relative;
};

// targetDir joined with the relative folder and the name; nothing when a part is rooted or the
// result would not name a file below targetDir.
std::optional<LocalFile> LocalPathBelow(const fs::path& targetDir, const std::string& relativeDir,
                                        const std::string& name)
{
    // An empty name would leave the path pointing at the folder itself.
    if (name.empty()) return std::nullopt;
    std::vector<std::string> parts = SplitRelativeDir(relativeDir);
    parts.push_back(name);
    fs::path local = targetDir;
    for (const auto& part : parts) {
        // Joining a rooted part with /= would replace the whole path and leave targetDir.
        if (fs::path(part).has_root_path()) return std::nullopt;
        local /= part;
    }
    // Dots are resolved lexically, without following links: folder "x" with name ".." normalises
    // to targetDir itself, whose relative path "." is rejected, and a name "../y" gives a relative
    // path starting with "..".
    fs::path normal = local.lexically_normal();
    fs::path relative = normal.lexically_relative(targetDir.lexically_normal());
    if (!normal.has_filename() || relative.empty() || *relative.begin() == "." || *relative.begin() == "..")
        return std::nullopt;
    // Path keeps the joined form used for writing and page texts; Relative is the key ManagedFiles
    // and the RemovedFolder check use.
    return LocalFile{std::move(local), std::move(relative)};
}

} // namespace

bool NextcloudService::UpdateClientFiles(PhotinoWindow& window, const fs::path& targetDir)
{
    PhotinoExtensions::SendMessageText(window, "Frage Daten bei der Cloud an");
    ManagedFiles managedFiles;
    ClientFileProgress progress(window);
    try {
        std::optional<std::string> path = FetchSpacePath(window, "/Nebelmoor");
        // Without a space the page has already been told; this returns success with no clean-up
        // and no progress report.
        if (!path) return true;

        MirrorClientFiles(window, targetDir, *path, managedFiles, progress);
    } catch (const HttpRequestError& error) {
        PhotinoExtensions::SendMessageText(window, std::string("Dateiabgleich abgebrochen: ") + error.what());
        return false;
    } catch (const OperationCanceled& error) {
        PhotinoExtensions::SendMessageText(window, std::string("Dateiabgleich abgebrochen: ") + error.what());
        return false;
    }
    // Runs only when the mirror finished without a network error or cancellation.
    CleanUpUnmanagedFiles(window, targetDir, managedFiles);
    progress.ReportNotMirrored();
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
    std::optional<LocalFile> local = LocalPathBelow(targetDir, item.RelativeDir, item.File.Name);
    // A file whose path would leave targetDir is dropped with no page text and no progress step.
    if (!local) return;
    const std::string shown = local->Path.string();

    bool mirrored = false;
    // A NUL would cut the path short at the operating system call.
    if (shown.find('\0') != std::string::npos) {
        SendSkipped(window, shown, "Der Name enthält ein Nullzeichen");
    } else if (local->Relative == RemovedFolder) {
        SendSkipped(window, shown, "Der Name ist dem Ordner der entfernten Dateien vorbehalten");
    } else {
        try {
            mirrored = SyncListedFile(window, item.File, local->Path);
        } catch (const fs::filesystem_error& error) {
            SendSkipped(window, shown, error.code().message());
        }
        // Added even after a skip or a disk error, so the clean-up leaves the local copy in place.
        managedFiles.Add(local->Relative);
    }
    // Every placeable file is counted here, whether mirrored or skipped.
    progress.FileHandled(local->Path, mirrored);
}

bool NextcloudService::SyncListedFile(PhotinoWindow& window, const ListedFile& file, const fs::path& localPath)
{
    const std::string shown = localPath.string();
    auto skipped = [&](const std::string& reason) {
        SendSkipped(window, shown, reason);
        return false;
    };
    if (file.OnOtherServer) return skipped("Die Cloud nennt eine Adresse auf einem anderen Server");
    if (file.Href.empty()) return skipped("Die Cloud nennt keine Adresse der Datei");
    // status follows links and reports a missing file as not_found rather than failing.
    const fs::file_status status = fs::status(localPath);
    if (fs::is_directory(status)) return skipped("An ihrer Stelle liegt ein Ordner");

    std::optional<std::string> reason;
    // Anything that is neither a folder nor a regular file, missing included, is downloaded.
    if (!fs::is_regular_file(status))
        reason = "Datei nicht vorhanden, lade herunter: ";
    else if (!EqualsIgnoreAsciiCase(file.Sha1, CalculateFileChecksum(localPath)))
        reason = "Datei ist unterschiedlich, lade herunter: ";
    if (!reason) return true;
    PhotinoExtensions::SendMessageText(window, *reason + shown);
    // The parent folders are created first, since the relative folder may not exist yet.
    if (!DownloadAndSave(file.Href, localPath.parent_path(), localPath)) return false;
    PhotinoExtensions::SendMessageText(window, "Datei heruntergeladen: " + shown);
    return true;
}

void NextcloudService::SendSkipped(PhotinoWindow& window, const std::string& path, const std::string& reason)
{
    PhotinoExtensions::SendMessageText(window, "Datei wird übersprungen: '" + path + "': " + reason);
}

bool NextcloudService::DownloadAndSave(const std::string& uri, const fs::path& dir, const fs::path& localPath)
{
    // Empty addresses are already skipped in SyncListedFile, so this only guards other callers.
    if (uri.empty()) throw ArgumentError("Value cannot be null or empty. (Parameter 'uri')");
    fs::create_directories(dir);
    return DownloadToFile(webDavClient->Client(), WebDavClient::GetRawFileRequest(uri), localPath).Saved;
}

std::string NextcloudService::ExtractDesiredChecksum(const WebDavResource& resource)
{
    std::optional<std::string> value = GetCheckSum(resource);
    if (!value) return {};
    try {
        std::optional<RegexMatch> match = WebDavChecksumPropertyRegex().Match(*value);
        // The group is copied out because the match refers to value.
        return match ? std::string(match->Group("checksum")) : std::string();
    } catch (const std::runtime_error&) {
        // The engine gave up on the value (its match limit): a value that cannot be read.
        return {};
    }
}

std::string NextcloudService::CalculateFileChecksum(const fs::path& path)
{
    return FileDigestHex(DigestAlgorithm::Sha1, path);
}

} // namespace nm
