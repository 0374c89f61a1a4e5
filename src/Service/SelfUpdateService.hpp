#pragma once

#include "Platform/Crypto/Digest.hpp"
#include "Settings.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nm {

class HttpClient;
class LauncherFileSwap;
class PhotinoWindow;
class ProcessService;

// Brings the launcher to the newest build published for the running system: reads the list of
// launcher archives from the world's web site, downloads and verifies the chosen archive, unpacks it
// and moves its files into the launcher's folder with backups of the program files
// (LauncherFileSwap), and hands over to the new launcher. Every step reports to the page.
class SelfUpdateService {
public:
    // Asks "<WebsiteOrigin>/api/launcher-downloads" and compares with settings.Version. `stop` cancels
    // the requests when the launcher ends. The time limit bounds the list's whole exchange; of the
    // archive's download, the wait for the headers and each wait for the next bytes.
    SelfUpdateService(ProcessService& processService, const Settings& settings, std::stop_token stop,
                      std::chrono::milliseconds requestTimeout = std::chrono::seconds(100));
    ~SelfUpdateService();
    SelfUpdateService(const SelfUpdateService&) = delete;
    SelfUpdateService& operator=(const SelfUpdateService&) = delete;

    bool SelfUpdateEnabled() const { return selfUpdateEnabled; }
    // Switches the self-update off for the rest of the run.
    void DisableSelfUpdate() { selfUpdateEnabled = false; }

    // Expected failures end with one page text, among them a file that cannot be written and an
    // archive that does not fit on the disk (the update then leaves nothing of its own behind and the
    // launcher's program files as they were). An archive that cannot be unpacked or that lacks the
    // launcher's program or window module throws, with the launcher's folder as it was; so does a
    // cancellation through `stop`, which stops the download and the unpacking. When the new launcher
    // does not start, the previous program files are put back before the page hears of it.
    // True when the new launcher was started and the window closed: this launcher is done then.
    bool UpdateLauncher(PhotinoWindow& window, const std::filesystem::path& installDir);

    // The digest of `data` in lower-case hexadecimal for "sha256", "sha512", "sha1" or "md5" in any
    // case; nothing for any other name or none.
    static std::optional<std::string> ComputeChecksum(const std::optional<std::string>& algorithm,
                                                      std::string_view data);

private:
    // The digest named "sha256", "sha512", "sha1" or "md5" in any case; nothing for any other or none.
    static std::optional<DigestAlgorithm> ChecksumAlgorithm(const std::optional<std::string>& algorithm);
    bool IsRequestFailure(const std::exception& error) const;
    void Install(const std::filesystem::path& archiveFile, LauncherFileSwap& swap, PhotinoWindow& window);

    std::unique_ptr<HttpClient> httpClient;
    ProcessService& processService;
    std::stop_token stop;
    std::atomic<bool> selfUpdateEnabled{true};
    std::string downloadsAddress;
    std::string ownVersion;
};

} // namespace nm
