#pragma once

#include <memory>
#include <string>

namespace nm {

class HttpClient;

// The newest update post of the world's forum, for the page.
class ForumService {
public:
    // The forum API lies below websiteOrigin + "/forum/api/".
    explicit ForumService(const std::string& websiteOrigin);
    ~ForumService();
    ForumService(const ForumService&) = delete;
    ForumService& operator=(const ForumService&) = delete;

    // Never throws: the post's HTML, "Forum meldet keine Updates!", or the error text that
    // begins with "Fehler beim Aufruf des Forums: ".
    std::string FetchLatestUpdateAsHTML();

private:
    std::unique_ptr<HttpClient> httpClient;
};

} // namespace nm
