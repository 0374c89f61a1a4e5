#pragma once

#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nm::test {

// An own Apache httpd instance with mod_dav on 127.0.0.1 (tests/fixtures/webdav/davpeer.py),
// serving a folder as the cloud space "/dav/spaces/<SpaceId>/" to requests that carry the bearer
// token (401 otherwise). Started by the constructor, stopped by the destructor.
class ApacheDavServer {
public:
    struct Options {
        std::filesystem::path Space{};
        std::string SpaceId = "space-7";
        // Empty: any bearer token passes.
        std::string Token = "token-of-the-login";
        // Paths below the space that answer 403.
        std::vector<std::string> Denied{};
        // Paths below the space whose GET answers 500.
        std::vector<std::string> FailingGets{};
        // Paths below the space whose GET is passed on to another address ("path=url").
        std::vector<std::string> GetsFrom{};
        // Every path outside "/dav/" is passed on to this origin.
        std::optional<std::string> Front{};
        int Port = 0; // 0: a free one
    };

    explicit ApacheDavServer(Options options);
    ~ApacheDavServer() = default;
    ApacheDavServer(const ApacheDavServer&) = delete;
    ApacheDavServer& operator=(const ApacheDavServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string Origin() const;
    // "/dav/spaces/<SpaceId>"
    std::string SpacePath() const { return "/dav/spaces/" + options_.SpaceId; }
    // Sets oc:name and oc:checksums by PROPPATCH on every file of the space, or on the given ones
    // (relative to the space); a name or checksums value given here replaces the file's own.
    void SetProperties(const std::vector<std::string>& files = {}, const std::optional<std::string>& name = {},
                       const std::optional<std::string>& checksums = {}) const;
    // One line per request so far: method, path, client port, keep-alive count, the Authorization
    // header ("-" without one).
    std::vector<std::string> AccessLog() const;

private:
    Options options_;
    TempDir work_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace nm::test
