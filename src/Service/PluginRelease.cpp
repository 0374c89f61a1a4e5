/*
 * Reads a release description from JSON text into a PluginRelease: the tag and the download
 * address of the plugin archive. The helpers check each node's kind and raise a JsonError that
 * names where it occurred, such as "asset #2". Read scans the assets in order and stops at the
 * first whose name starts with "NMCUOPlugin" and ends with ".zip", ignoring ASCII case.
 */
#include "Service/PluginRelease.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Json/JsonNode.hpp"

#include <string>

namespace nm {

namespace {

constexpr std::string_view AssetPrefix = "NMCUOPlugin";
constexpr std::string_view AssetSuffix = ".zip";

const JsonNode& Expect(const JsonNode& node, JsonNode::Kind kind, std::string_view what, std::string_view kindName)
{
    if (node.GetKind() != kind)
        throw JsonError("The release's " + std::string(what) + " is " + std::string(node.KindName()) + ", not " +
                        std::string(kindName));
    return node;
}

// The member's value; the last one when the name repeats.
const JsonNode& Member(const JsonNode& object, std::string_view name, std::string_view where)
{
    const JsonNode* found = nullptr;
    // The loop scans every member without stopping, so a repeated name yields its last value.
    for (const auto& member : object.Members())
        if (member.Name == name) found = &member.Value;
    if (!found) throw JsonError("The release's " + std::string(where) + " has no member '" + std::string(name) + "'");
    return *found;
}

// A string member that may be null.
std::optional<std::string> OptionalString(const JsonNode& object, std::string_view name, std::string_view where)
{
    const JsonNode& value = Member(object, name, where);
    // Null gives nothing, while a missing member throws in Member.
    if (value.IsNull()) return std::nullopt;
    return Expect(value, JsonNode::Kind::String, "member '" + std::string(name) + "' in " + std::string(where),
                  "a string or null")
        .AsString();
}

bool IsPluginArchiveName(std::string_view name)
{
    // The length check comes first so both substr calls stay in range: 15 characters is the least,
    // so "nmcuoplugin.ZIP" matches and "NMCUOPlugin.zi" does not.
    return name.size() >= AssetPrefix.size() + AssetSuffix.size() &&
           EqualsIgnoreAsciiCase(name.substr(0, AssetPrefix.size()), AssetPrefix) &&
           EqualsIgnoreAsciiCase(name.substr(name.size() - AssetSuffix.size()), AssetSuffix);
}

} // namespace

PluginRelease PluginRelease::Read(std::string_view json)
{
    const JsonNode root = JsonNode::Parse(json);
    Expect(root, JsonNode::Kind::Object, "answer", "an object");
    PluginRelease release;
    release.Tag = OptionalString(root, "tag_name", "answer");
    const JsonNode& assets =
        Expect(Member(root, "assets", "answer"), JsonNode::Kind::Array, "member 'assets'", "an array");
    // Assets before the match must be objects and must have a "name" member, or the whole read
    // throws; assets after the match are never examined.
    for (std::size_t i = 0; i < assets.Elements().size(); ++i) {
        const std::string where = "asset #" + std::to_string(i);
        const JsonNode& asset = Expect(assets.Elements()[i], JsonNode::Kind::Object, where, "an object");
        std::optional<std::string> name = OptionalString(asset, "name", where);
        // Assets with a null or non-matching name are passed over.
        if (!name || !IsPluginArchiveName(*name)) continue;
        // A null address leaves DownloadUrl empty, yet the search still ends at this asset.
        release.DownloadUrl = OptionalString(asset, "browser_download_url", where);
        break;
    }
    // Tag is set even when no asset matches and DownloadUrl stays absent.
    return release;
}

} // namespace nm
