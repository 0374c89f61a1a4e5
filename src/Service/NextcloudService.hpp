#pragma once

#include "Platform/Http/HttpClient.hpp"
#include "Platform/WebDav/WebDavClient.hpp"
#include "Settings.hpp"
#include "Web/DTO/OpenIdConfiguration.hpp"
#include "Web/DTO/TokenResponse.hpp"
#include "Web/DTO/UserInfoResponse.hpp"
#include "Web/DTO/WebFingerResponse.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nm {

class ClientFileProgress;
class ManagedFiles;
class PhotinoWindow;
class TcpListener;
class TcpConnection;

// The world's cloud: the login through OpenID Connect in the system browser, the logout, and the
// mirror of the client files from the cloud's WebDAV space. Created once by LauncherService and
// kept for the whole run.
class NextcloudService {
public:
    using QueryParameters = std::map<std::string, std::string>;

    // redirectTimeLimit bounds the wait for the browser's redirect to the loopback listener.
    explicit NextcloudService(const Settings& settings,
                              std::chrono::milliseconds redirectTimeLimit = std::chrono::seconds(600));
    ~NextcloudService();
    NextcloudService(const NextcloudService&) = delete;
    NextcloudService& operator=(const NextcloudService&) = delete;

    // True once the user is logged in and named. False at once, without a page text, while another
    // login runs (that one opens the browser again); false after every failure told to the page.
    bool DoLogin(PhotinoWindow& window);
    // Revokes the access token when the provider names a revocation endpoint, and forgets the login.
    void Logout();
    // The logged-in user's name; set means logged in.
    std::optional<std::string> UserName() const;

    // Mirrors the folder "/Nebelmoor" of the space "+client" into targetDir: downloads what is
    // missing or differs by SHA-1, moves unlisted files of listed folders into "REMOVED" and reports
    // each step to the page. A file it cannot read, write, move or name is passed over with a page
    // text. False when a network failure or time-out ended it (told to the page).
    bool UpdateClientFiles(PhotinoWindow& window, const std::filesystem::path& targetDir);

    // What the mirror keeps of a listed file.
    struct ListedFile {
        std::string Name;
        // The address as listed.
        std::string Href;
        // The cloud's SHA-1 digest as ExtractDesiredChecksum reads it, empty when there is none.
        std::string Sha1;
        // Listed at an address outside the cloud's origin, which is not kept.
        bool OnOtherServer = false;
    };
    // A listed file and the names of the sub-collections it lies in, joined by "\".
    struct ListingItem {
        const std::string& RelativeDir;
        const ListedFile& File;
    };

    // The ownCloud properties "name" and "checksums".
    static const XmlName OcName;
    static const XmlName OcChecksums;
    // The ownCloud name, else the last segment of the address, percent-decoded.
    static std::string GetResourceName(const WebDavResource& resource);
    // The inner XML of the checksums property, absent without one.
    static std::optional<std::string> GetCheckSum(const WebDavResource& resource);
    // The hexadecimal digest after "SHA1:" in the checksums property, empty when there is none or
    // the value cannot be read.
    static std::string ExtractDesiredChecksum(const WebDavResource& resource);
    // SHA-1 of the file as 40 lower-case hexadecimal digits; raises what fails on reading it.
    static std::string CalculateFileChecksum(const std::filesystem::path& path);
    // Moves every regular file below targetDir that is not managed but lies in a folder that holds
    // managed files into "REMOVED", under its relative path, replacing what is there. A file whose
    // name differs from a managed one only where the file system ignores it (letter case) is
    // managed, and so are the names of two managed folders that are one folder there. Links stay,
    // and so does all in a folder that is a link or lies below one inside targetDir. Removes the
    // temporary files of cut-short downloads in those folders; passes over with a page text what it
    // cannot list, examine or move.
    static void CleanUpUnmanagedFiles(PhotinoWindow& window, const std::filesystem::path& targetDir,
                                      const ManagedFiles& managedFiles);

    // The scopes asked for when WebFinger names none.
    static const std::vector<std::string>& DefaultScopes();

    // Reads an answer of the cloud or the provider as a record, whatever its status. Absent only
    // after the page has been told: "Unverständliche Antwort von '...' - '...'".
    template <class T> static std::optional<T> ReadJson(PhotinoWindow& window, const HttpResponse& response);

    // The authorization address: the endpoint, then the eight parameters in their fixed order.
    static std::string BuildAuthorizationUrl(const OpenIdConfiguration& configuration, const std::string& clientId,
                                             const std::vector<std::string>& scopes, const std::string& redirectUri,
                                             const std::string& state, const std::string& codeChallenge,
                                             const std::string& nonce);
    // 32 random bytes in base64url without padding: 43 characters.
    static std::string CreateRandomToken();
    // Base64url SHA-256 of the verifier (PKCE method S256).
    static std::string CreateCodeChallenge(const std::string& codeVerifier);
    // The claims of an ID token when their "nonce" equals this one; never throws for a malformed token.
    static std::optional<UserInfoResponse> ReadIdTokenClaims(const std::optional<std::string>& idToken,
                                                             const std::string& nonce);

    // Answers the browser's requests one at a time until the callback arrives; absent when the
    // wait ended without one (the stop fired, or the listener failed).
    static std::optional<QueryParameters> WaitForRedirect(TcpListener& listener, const std::stop_token& stop);
    static void WriteRedirectPage(TcpConnection& connection, std::string_view status, std::string_view message,
                                  const std::stop_token& stop);
    static QueryParameters ParseQuery(std::string_view query);

private:
    // An answer of the provider that the login cannot use without harm; ends the login like a failed
    // request.
    class UnusableAnswer : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Throws UnusableAnswer unless the login may send to the provider's address (the issuer or the
    // endpoint named by role): https, or http to this computer.
    static void RequireProviderAddress(std::string_view role, const std::string& address);

    // Discovery and entry.
    std::optional<WebFingerResponse> FetchWebFinger(PhotinoWindow& window);
    std::optional<OpenIdConfiguration> FetchOpenIdConfiguration(PhotinoWindow& window, const std::string& issuer);
    // The cloud's origin as scheme, "://", host and a port other than the scheme's default.
    std::string CloudOriginText() const;

    // The authorization code flow.
    bool RunAuthorizationCodeFlow(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                  const WebFingerResponse& webFinger);
    std::optional<TokenResponse> RedeemAuthorizationCode(PhotinoWindow& window,
                                                         const OpenIdConfiguration& configuration,
                                                         const std::string& clientId, const std::string& code,
                                                         const std::string& codeVerifier,
                                                         const std::string& redirectUri);
    // Keeps the token for the cloud's requests; throws UnusableAnswer for one that cannot stand in a
    // header, after keeping it for the revocation.
    void SetAccessToken(const std::string& token, const std::string& tokenEndpoint);

    // The user's name and the logout.
    std::optional<std::string> FetchUserName(PhotinoWindow& window, const OpenIdConfiguration& configuration,
                                             const TokenResponse& token, const std::string& nonce);
    // The logout of a login that failed after its token arrived; a failed revocation is a line on
    // standard error.
    void LogoutAfterFailedLogin() noexcept;

    // The files and sub-collections (name and address) of one WebDAV collection, in answer order.
    struct CollectionListing {
        std::vector<ListedFile> Files;
        std::vector<std::pair<std::string, std::string>> Collections;
    };
    class MirrorRun;

    // The cloud space and its listing.
    static PropfindParameters ClientFilePropfindParameters();
    std::optional<std::string> FetchWebdavSpaceId(PhotinoWindow& window);
    std::optional<std::string> FetchSpacePath(PhotinoWindow& window, const std::string& path);
    // One PROPFIND. A listing answered with an error status is reported on standard error and gives
    // nothing; a resource whose address lies outside the cloud's origin is passed over with a line on
    // standard error (a file there is kept without its address); a failed exchange is raised.
    CollectionListing FetchWebDavCollection(const std::string& url) const;

    // Lists the world's folder and syncs its files on the same workers, the listing first. FILECOUNT
    // counts the listed files whose local path lies below targetDir.
    void MirrorClientFiles(PhotinoWindow& window, const std::filesystem::path& targetDir,
                           const std::string& worldPath, ManagedFiles& managedFiles, ClientFileProgress& progress);
    // Whether the local path of the listed file lies below targetDir.
    static bool LiesBelow(const std::filesystem::path& targetDir, const std::string& relativeDir,
                          const std::string& name);
    // The synchronisation of one listed file; one that cannot be placed, read or written is passed
    // over with a page text.
    void SyncFile(PhotinoWindow& window, const std::filesystem::path& targetDir, const ListingItem& item,
                  ManagedFiles& managedFiles, ClientFileProgress& progress);
    // Downloads the file at localPath when it is missing or differs, or tells the page why it
    // cannot; raises what fails on the disk. True when the file now equals the cloud's.
    bool SyncListedFile(PhotinoWindow& window, const ListedFile& file, const std::filesystem::path& localPath);
    bool DownloadAndSave(const std::string& uri, const std::filesystem::path& dir,
                         const std::filesystem::path& localPath);
    // The page text for a file the mirror passes over: "Datei wird übersprungen: '<path>': <reason>".
    static void SendSkipped(PhotinoWindow& window, const std::string& path, const std::string& reason);
    // The clean-up's folder for unlisted files, directly below the client folder.
    static constexpr const char* RemovedFolder = "REMOVED";

    friend class NextcloudServiceTestAccess;

    Settings settings;
    std::chrono::milliseconds redirectTimeLimit;
    // The cloud server: request logging, base address, "OCS-APIREQUEST" and, while logged in,
    // Authorization.
    std::unique_ptr<HttpClient> cloudClient;
    // The OpenID Connect provider: no logging, no base address, no default headers.
    std::unique_ptr<HttpClient> plainClient;
    // Sends through cloudClient.
    std::unique_ptr<WebDavClient> webDavClient = std::make_unique<WebDavClient>(*cloudClient);
    const PropfindParameters propfindParameters = ClientFilePropfindParameters();

    // Guards the login state below; the flows of the run share it.
    mutable std::mutex stateMutex;
    std::optional<OpenIdConfiguration> openIdConfiguration;
    std::optional<std::string> clientId;
    // Held in memory only.
    std::optional<std::string> accessToken;
    std::optional<std::string> spaceId;
    std::optional<std::string> userName;

    std::atomic<bool> loginInProgress{false};
    std::atomic<bool> openBrowserRequested{false};
};

} // namespace nm
