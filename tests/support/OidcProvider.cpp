#include "OidcProvider.hpp"

#include "LoopbackGet.hpp"
#include "TempDir.hpp"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nm::test {

OidcProvider::OidcProvider(std::string clientId) : clientId_(std::move(clientId))
{
    // env finds node on the search path; the provider is given the client id and a lifetime of
    // 900.
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/env", std::vector<std::string>{"node", std::string(NM_FIXTURES_DIR) + "/oidc/provider.mjs",
                                                 "--client-id", clientId_, "--lifetime", "900"});
    if (auto port = process_->ReportedPort(std::chrono::seconds(20))) {
        port_ = *port;
        return;
    }
    throw std::runtime_error("the OpenID Connect provider did not report its port: " + process_->StdErr());
}

std::string OidcProvider::Issuer() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

int OidcProvider::ActiveAccessTokens() const
{
    // Each call makes a fresh GET to /test/tokens, so the count is only that of that moment.
    return nlohmann::json::parse(LoopbackGet(port_, "/test/tokens")).at("active").get<int>();
}

std::vector<std::string> OidcProvider::IssuedAccessTokens() const
{
    return nlohmann::json::parse(LoopbackGet(port_, "/test/tokens")).at("issued").get<std::vector<std::string>>();
}

std::filesystem::path StandInBrowserDirectory()
{
    return std::filesystem::path(NM_FIXTURES_DIR) / "browser";
}

std::vector<nlohmann::json> StandInBrowserOpenings(const std::filesystem::path& log)
{
    std::vector<nlohmann::json> openings;
    // A missing log means no opening yet. Every non-empty line must be valid JSON, otherwise
    // parsing throws.
    if (!std::filesystem::exists(log)) return openings;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) openings.push_back(nlohmann::json::parse(line));
    return openings;
}

std::string PathWithStandInBrowser()
{
    const char* path = std::getenv("PATH");
    return StandInBrowserDirectory().string() + ":" + (path ? path : "/usr/bin:/bin");
}

} // namespace nm::test
