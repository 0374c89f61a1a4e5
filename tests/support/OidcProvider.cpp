#include "OidcProvider.hpp"

#include "LoopbackGet.hpp"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace nm::test {

OidcProvider::OidcProvider(std::string clientId) : clientId_(std::move(clientId))
{
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/env", std::vector<std::string>{"node", std::string(NM_FIXTURES_DIR) + "/oidc/provider.mjs",
                                                 "--client-id", clientId_, "--lifetime", "900"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = process_->StdOut();
        if (const auto newline = out.find('\n'); newline != std::string::npos) {
            port_ = std::stoi(out.substr(0, newline));
            return;
        }
        if (!process_->Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the OpenID Connect provider did not report its port: " + process_->StdErr());
}

std::string OidcProvider::Issuer() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

int OidcProvider::ActiveAccessTokens() const
{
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

std::string PathWithStandInBrowser()
{
    const char* path = std::getenv("PATH");
    return StandInBrowserDirectory().string() + ":" + (path ? path : "/usr/bin:/bin");
}

} // namespace nm::test
