/*
 * Decides whether and how a redirect answer is followed by rewriting a copy of the sent request's
 * address, method, body and headers.
 */
#include "Platform/Http/RedirectPolicy.hpp"

#include "Platform/Http/Uri.hpp"

namespace nm {

namespace {
bool IsRedirectStatus(int status)
{
    return (status >= 300 && status <= 303) || status == 307 || status == 308;
}

bool TurnsIntoGet(int status, const std::string& method)
{
    // 303 turns POST and PUT into GET but leaves HEAD; 301 and 302 change only POST, and 307 and
    // 308 fall through here above 302, so their method never changes.
    if (status == 303) return method != "HEAD";
    return status <= 302 && method == "POST";
}
} // namespace

std::optional<HttpRequest> RedirectRequest(const HttpRequest& sent, const HttpResponse& answer)
{
    if (!IsRedirectStatus(answer.StatusCode)) return std::nullopt;
    auto location = answer.Headers.Get("Location");
    if (!location || location->empty()) return std::nullopt;

    std::string target = EscapeUriString(ResolveUri(sent.Uri, *location));
    std::string scheme = UriScheme(target);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (scheme == "http" && UriScheme(sent.Uri) == "https") return std::nullopt;

    HttpRequest next = sent;
    next.Uri = std::move(target);
    if (TurnsIntoGet(answer.StatusCode, sent.Method)) {
        next.Method = "GET";
        next.Content.reset();
    }
    next.Headers.Remove("Authorization");
    return next;
}

} // namespace nm
