#include "Service/ArchiveDownload.hpp"

#include "Platform/Http/HttpClient.hpp"

namespace nm {

std::string DownloadToMemory(HttpClient& client, const std::string& url, std::stop_token stop)
{
    std::string body;
    client.Send(
        HttpRequest{.Method = "GET", .Uri = url},
        [&body](const HttpResponse& head) -> HttpBodySink {
            head.EnsureSuccessStatusCode();
            return [&body](std::string_view chunk) { body.append(chunk); };
        },
        std::move(stop));
    return body;
}

} // namespace nm
