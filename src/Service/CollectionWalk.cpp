/*
 * Decides which WebDAV sub-collections a walk enters. PathOf reduces each address to a uniform
 * path, which must lie under the parent's path, and the parent's depth must be below MaxDepth. The
 * path is then recorded in walked_, so a second listing of the same collection is refused. The
 * first collection's path is recorded at construction, so a link back to it is never followed.
 */
#include "Service/CollectionWalk.hpp"

#include "Platform/Http/Uri.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

namespace nm {

CollectionWalk::CollectionWalk(std::string baseAddress, const std::string& url)
    : baseAddress_(std::move(baseAddress)), first_{.RelativeDir = "", .Url = url, .Depth = 0, .Path = PathOf(url)}
{
    walked_.insert(first_.Path);
}

std::optional<CollectionWalk::Collection> CollectionWalk::Follow(const Collection& parent, const std::string& name,
                                                                 const std::string& href)
{
    std::string path = PathOf(href);
    // Appending '/' keeps a sibling such as '/ab' from passing as lying under '/a', and keeps the
    // parent from passing as its own child.
    if (!path.starts_with(parent.Path + "/")) {
        std::cerr << "Unterordner '" + href + "' liegt nicht unter '" + parent.Url + "' und wird übergangen\n"
                  << std::flush;
        return std::nullopt;
    }
    // A parent at depth 64 lists nothing, so sub-collections stop at depth 64.
    if (parent.Depth >= MaxDepth) {
        std::cerr << "Unterordner '" + href + "' liegt tiefer als " + std::to_string(MaxDepth) +
                         " Ebenen und wird übergangen\n"
                  << std::flush;
        return std::nullopt;
    }
    if (!walked_.insert(path).second) return std::nullopt;
    return Collection{.RelativeDir = parent.RelativeDir.empty() ? name : parent.RelativeDir + "\\" + name,
                      .Url = href,
                      .Depth = parent.Depth + 1,
                      .Path = std::move(path)};
}

// Each segment decoded, dot segments applied after decoding, empty segments dropped, and each
// segment escaped again in one way: "/a/%7Eb//c/../d/" -> "/a/~b/d".
std::string CollectionWalk::PathOf(const std::string& url) const
{
    const std::string path = UriPath(ResolveUri(baseAddress_, url));
    std::vector<std::string> segments;
    for (std::size_t start = 0; start <= path.size();) {
        // Past the last '/', find returns npos, which min caps at the end. The final segment is
        // therefore still taken, and start then passes size, ending the loop.
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string segment = UnescapeDataString(std::string_view(path).substr(start, end - start));
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string uniform;
    for (const auto& segment : segments)
        uniform.append("/").append(EscapeDataString(segment));
    return uniform;
}

} // namespace nm
