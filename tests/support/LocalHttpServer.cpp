/*
 * Runs the Python fixture server as a child process and talks to it only through files in a
 * temporary folder. Routes go out as a JSON array, and each received request comes back as one
 * JSON line in a log. Bodies cross both files as base64, so arbitrary bytes survive JSON.
 * SetRoutes may be called again while the server runs, and Requests re-reads the whole log each
 * time.
 */
#include "LocalHttpServer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nm::test {

namespace {
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte adds 8 bits to value, and 6 bits are taken off at a time; unsigned overflow only drops
// high bits that the masks never read. For "M" (0x4D) it emits 19 ("T") with 2 bits left, then the
// tail gives 16 ("Q"), and padding makes "TQ==".
std::string Base64Encode(const std::string& bytes)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += base64Alphabet[(value >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += base64Alphabet[(value << (6 - bits)) & 0x3F];
    while (out.size() % 4)
        out += '=';
    return out;
}

std::string Base64Decode(const std::string& text)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        // The search covers only the 64 letters, not the string's terminating null. Any other
        // character, padding included, is skipped, and each 8 collected bits become one byte.
        const char* found = std::char_traits<char>::find(base64Alphabet, 64, c);
        if (!found) continue; // padding
        value = (value << 6) | static_cast<unsigned>(found - base64Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

nlohmann::json ToJson(const HttpRoute& route)
{
    // Optional fields are written only when set, so absent stays distinct from empty. Headers go
    // out as [name, value] pairs, which keeps their order and any duplicates, and chunkInterval is
    // sent only with a positive chunkSize.
    nlohmann::json j{{"method", route.Method}, {"path", route.Path}, {"bodyBase64", Base64Encode(route.Body)}};
    if (route.Query) j["query"] = *route.Query;
    if (route.Status) j["status"] = *route.Status;
    if (route.Reason) j["reason"] = *route.Reason;
    j["headers"] = nlohmann::json::array();
    for (const auto& [name, value] : route.Headers)
        j["headers"].push_back({name, value});
    if (route.BodyFile) j["bodyFile"] = route.BodyFile->string();
    if (route.DelaySeconds > 0) j["delay"] = route.DelaySeconds;
    if (route.RedirectTo) j["redirect"] = *route.RedirectTo;
    if (route.CloseWithoutAnswer) j["close"] = true;
    if (route.ChunkSize > 0) {
        j["chunkSize"] = route.ChunkSize;
        j["chunkInterval"] = route.ChunkIntervalSeconds;
    }
    if (route.DropAfter) j["dropAfter"] = *route.DropAfter;
    if (route.EndlessTail) j["endless"] = *route.EndlessTail;
    return j;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}
} // namespace

std::optional<std::string> RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : Headers)
        if (SameIgnoringCase(key, name)) return value;
    return std::nullopt;
}

LocalHttpServer::LocalHttpServer(const std::vector<HttpRoute>& routes, int port)
{
    // Both the routes file and an empty log exist before the server starts, since their paths are
    // on its command line.
    SetRoutes(routes);
    WriteFile(dir_ / "requests.jsonl", "");
    // The system's own interpreter (installed with the test dependencies) starts fastest.
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3",
                                              std::vector<std::string>{std::string(NM_FIXTURES_DIR) + "/http/server.py",
                                                                       "--routes", (dir_ / "routes.json").string(),
                                                                       "--log", (dir_ / "requests.jsonl").string(),
                                                                       "--port", std::to_string(port)});
    // If no port is reported within ten seconds, the server's error output goes into the
    // exception.
    if (auto port = process_->ReportedPort(std::chrono::seconds(10))) {
        port_ = *port;
        return;
    }
    std::string err = process_->StdErr();
    throw std::runtime_error("the local HTTP server did not report its port: " + err);
}

std::string LocalHttpServer::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpServer::SetRoutes(const std::vector<HttpRoute>& routes)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& route : routes)
        list.push_back(ToJson(route));
    // Writing beside the file and renaming replaces routes.json in one step on the same file
    // system, so the server never sees a half-written list.
    WriteFile(dir_ / "routes.json.new", list.dump(2));
    std::filesystem::rename(dir_ / "routes.json.new", dir_ / "routes.json");
}

std::vector<RecordedRequest> LocalHttpServer::Requests() const
{
    std::vector<RecordedRequest> requests;
    std::istringstream lines(ReadFile(dir_ / "requests.jsonl"));
    std::string line;
    while (std::getline(lines, line)) {
        // getline sets eof only for a last line without a newline, and that line is skipped as
        // unfinished.
        if (line.empty() || lines.eof()) continue; // a line still being written
        auto j = nlohmann::json::parse(line);
        // The fields follow their declaration order: method, target, headers filled below, decoded
        // body, client port.
        RecordedRequest r{j.at("method"), j.at("target"), {}, Base64Decode(j.at("body")), j.at("clientPort")};
        for (const auto& header : j.at("headers"))
            r.Headers.emplace_back(header.at(0), header.at(1));
        requests.push_back(std::move(r));
    }
    return requests;
}

} // namespace nm::test
