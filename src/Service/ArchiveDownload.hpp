#pragma once

#include <stop_token>
#include <string>

namespace nm {

class HttpClient;

// GETs `url` and returns the whole body, streamed into memory: the client's time limit covers only
// the wait for the headers. Redirects are followed as the client's handler allows (never from https
// down to http). Throws HttpRequestError for a failed exchange or a status outside 200-299,
// TimeoutError or OperationCanceled when the wait ends early.
std::string DownloadToMemory(HttpClient& client, const std::string& url, std::stop_token stop);

} // namespace nm
