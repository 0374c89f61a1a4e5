/*
 * Fetches the forum's newest post with the subtitle "Update" and hands back its HTML for the page.
 * The constructor builds one HttpClient whose requests pass through the logging handler to the
 * plain client handler, with relative paths resolved below the forum API base.
 * FetchLatestUpdateAsHTML asks for one post, newest first, deserialises the body and turns both an
 * empty answer and any exception into a German text.
 */
#include "Service/Forum/ForumService.hpp"

#include "Platform/ExceptionText.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpClientHandler.hpp"
#include "Service/HttpLoggingHandler.hpp"
#include "Web/AotLeanSerializationContext.hpp"

namespace nm {

ForumService::ForumService(const std::string& websiteOrigin)
    : httpClient(
          std::make_unique<HttpClient>(std::make_unique<HttpLoggingHandler>(std::make_unique<HttpClientHandler>()),
                                       HttpClientOptions{.BaseAddress = websiteOrigin + "/forum/api/"}))
{
}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// HttpClient, which the header only forward-declares.
ForumService::~ForumService() = default;

std::string ForumService::FetchLatestUpdateAsHTML()
{
    try {
        // The status is not looked at: an error status with a readable post still shows the post.
        HttpResponse response = httpClient->Get("view/1?limit=1&sort=desc&subtitle=Update");
        auto posts = AotLeanSerializationContext::Default().DeserializeForumMessages(response.ReadAsString());
        // A missing list, an empty list, a null first entry and a post without HTML body all give
        // the same text.
        if (!posts || posts->empty() || !posts->front() || !posts->front()->HtmlBody)
            return "Forum meldet keine Updates!";
        return *posts->front()->HtmlBody;
    } catch (...) {
        // Catches every exception type, from the request as from the deserialisation.
        return "Fehler beim Aufruf des Forums: " + DescribeException(std::current_exception());
    }
}

} // namespace nm
