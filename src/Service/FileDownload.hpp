#pragma once

#include "Platform/Crypto/Digest.hpp"
#include "Platform/Http/HttpRequest.hpp"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace nm {

class HttpClient;

// What a streamed download to a file ended with.
struct FileDownloadResult {
    int StatusCode = 0;
    std::string ReasonPhrase{};
    // The absolute address of the request that produced the answer (the last one after redirects).
    std::string RequestUri{};
    // True when the status was 200-299 and the whole body now stands at the target.
    bool Saved = false;
    // Lower-case hexadecimal digest of the body, when one was asked for and the body was saved.
    std::optional<std::string> DigestHex{};
};

// True for the names of DownloadToFile's temporary files, which a download that was cut short (the
// process ended) leaves behind.
bool IsDownloadTemporaryName(std::string_view name);

// Sends `request` and, when the answer's status is 200-299, streams its body into a new temporary
// file in `target`'s folder (the folder must exist), named so that IsDownloadTemporaryName knows
// it. Only once the whole body is in is that file renamed to `target`, replacing what stood there
// and keeping its mode (a new target gets the mode that creating it gives); the body is never held
// in memory. Any other status writes nothing and leaves `target` as it was. The client's time limit
// covers the wait for the headers.
//
// Every error (HttpRequestError, TimeoutError, OperationCanceled, a file that cannot be written)
// removes the temporary file and is raised; `target` is then untouched.
FileDownloadResult DownloadToFile(HttpClient& client, HttpRequest request, const std::filesystem::path& target,
                                  std::stop_token stop = {}, std::optional<DigestAlgorithm> digest = std::nullopt);

} // namespace nm
