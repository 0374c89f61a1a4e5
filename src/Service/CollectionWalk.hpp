#pragma once

#include <optional>
#include <string>
#include <unordered_set>

namespace nm {

// Which collections a walk of a WebDAV tree lists: each at most once, a sub-collection only when it
// lies strictly below the collection that lists it, and none deeper than MaxDepth levels below the
// first. Not safe for use from several threads at once.
class CollectionWalk {
public:
    static constexpr int MaxDepth = 64;

    struct Collection {
        // The names of the collections from the first one down to this one, joined by "\".
        std::string RelativeDir;
        // The address as listed (the first one's as given).
        std::string Url;
        int Depth = 0;
        // The path of the resolved address with its escapes made uniform, for comparisons.
        std::string Path{};
    };

    // baseAddress: the absolute address that relative ones are resolved against.
    CollectionWalk(std::string baseAddress, const std::string& url);

    // The first collection, to list before any other.
    const Collection& First() const { return first_; }
    // The sub-collection `name` at `href` that `parent` lists, when the walk goes there. Passing over
    // one that lies elsewhere or too deep writes a line naming its address to standard error; one
    // walked already is passed over silently.
    std::optional<Collection> Follow(const Collection& parent, const std::string& name, const std::string& href);

private:
    std::string PathOf(const std::string& url) const;

    std::string baseAddress_;
    Collection first_;
    std::unordered_set<std::string> walked_;
};

} // namespace nm
