#pragma once

#include "Platform/Crypto/Digest.hpp"
#include "Settings.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nm {

class HttpClient;
class PhotinoWindow;
class ProcessService;

// Brings the launcher to the newest build published for the running system: reads the list of
// launcher archives from the world's web site, downloads and verifies the chosen archive, moves
// the launcher's own program files aside, unpacks the archive over the launcher's folder and hands
// over to the new launcher. Every step reports to the page.
class SelfUpdateService {
public:
    // Asks "<WebsiteOrigin>/api/launcher-downloads" and compares with settings.Version. The time
    // limit bounds the list's whole exchange; of the archive's download, the wait for the headers
    // and each wait for the next bytes.
    SelfUpdateService(ProcessService& processService, const Settings& settings,
                      std::chrono::milliseconds requestTimeout = std::chrono::seconds(100));
    ~SelfUpdateService();
    SelfUpdateService(const SelfUpdateService&) = delete;
    SelfUpdateService& operator=(const SelfUpdateService&) = delete;

    bool SelfUpdateEnabled() const { return selfUpdateEnabled; }
    // Switches the self-update off for the rest of the run.
    void DisableSelfUpdate() { selfUpdateEnabled = false; }

    // Expected failures end with one page text. An archive that cannot be unpacked throws after the
    // program files that were moved aside have been put back. True when the new launcher was started
    // and the window closed: this launcher is done then.
    bool UpdateLauncher(PhotinoWindow& window, const std::filesystem::path& installDir);

    // The digest of `data` in lower-case hexadecimal for "sha256", "sha512", "sha1" or "md5" in any
    // case; nothing for any other name or none.
    static std::optional<std::string> ComputeChecksum(const std::optional<std::string>& algorithm,
                                                      std::string_view data);

    // Moves the file at `path` to its backup beside it, replacing an older backup. A file that cannot
    // be moved is reported to the page as a warning. True when the file was moved.
    bool BackupProtectedBinary(const std::filesystem::path& path, PhotinoWindow& window);

    // The launcher's own program files for the running system, in the order they are moved aside.
    static const std::vector<std::string>& ProtectedBinaries();
    // Where BackupProtectedBinary moves the file at `path`.
    static std::filesystem::path BackupPath(const std::filesystem::path& path);

private:
    // The digest named "sha256", "sha512", "sha1" or "md5" in any case; nothing for any other or none.
    static std::optional<DigestAlgorithm> ChecksumAlgorithm(const std::optional<std::string>& algorithm);
    void Install(const std::filesystem::path& archiveFile, const std::filesystem::path& installDir,
                 PhotinoWindow& window);

    std::unique_ptr<HttpClient> httpClient;
    ProcessService& processService;
    std::atomic<bool> selfUpdateEnabled{true};
    std::string downloadsAddress;
    std::string ownVersion;
};

} // namespace nm
