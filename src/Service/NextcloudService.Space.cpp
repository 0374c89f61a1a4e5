/*
 * Finds the cloud's "+client" WebDAV space and lists its collections. FetchWebdavSpaceId asks the
 * drives endpoint for project drives, picks the one with that name and keeps its id in spaceId
 * under stateMutex, so later calls send no request. FetchSpacePath prefixes a path with that
 * space's DAV root. FetchWebDavCollection sends one PROPFIND with the properties from
 * ClientFilePropfindParameters and sorts each answered resource into files or sub-collections. It
 * refuses addresses outside the cloud's origin and bounds the memory the listing holds.
 */
#include "Service/NextcloudService.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/Uri.hpp"
#include "Platform/Json/AsciiCase.hpp"
#include "Web/DTO/DrivesResponse.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <iostream>
#include <utility>

namespace nm {

namespace {
constexpr const char* ownCloudNamespace = "http://owncloud.org/ns";
// Compared with each drive's name ignoring ASCII case, so "+Client" also matches.
constexpr const char* clientSpaceName = "+client";
// The most that the listing of one collection keeps. Each item counts twice, since a vector may
// hold room for as many again while it grows: a folder of 100,000 files counts about 35 MB.
constexpr std::size_t listingLimit = 64 * 1024 * 1024;

} // namespace

// These two objects are both requested in the PROPFIND and looked up in GetResourceName and
// GetCheckSum, so the names asked for and the names read cannot drift apart.
const XmlName NextcloudService::OcName{ownCloudNamespace, "name"};
const XmlName NextcloudService::OcChecksums{ownCloudNamespace, "checksums"};

PropfindParameters NextcloudService::ClientFilePropfindParameters()
{
    return PropfindParameters{.Namespaces = {{"oc", ownCloudNamespace}},
                              .Properties = {{"DAV:", "getlastmodified"},
                                             {"DAV:", "getetag"},
                                             {"DAV:", "getcontenttype"},
                                             {"DAV:", "displayname"},
                                             OcName,
                                             {"DAV:", "resourcetype"},
                                             OcChecksums}};
}

std::optional<std::string> NextcloudService::FetchWebdavSpaceId(PhotinoWindow& window)
{
    {
        // The lock covers only the cache check, so the request below runs without blocking other
        // users of stateMutex.
        std::lock_guard lock(stateMutex);
        if (spaceId) return spaceId;
    }
    HttpResponse response =
        cloudClient->Get("/graph/v1.0/me/drives?$filter=" + EscapeDataString("driveType eq 'project'"));
    if (!response.IsSuccessStatusCode()) {
        PhotinoExtensions::SendMessageText(window, "Die Spaces der Cloud konnten nicht abgefragt werden: GET '" +
                                                       response.RequestUri + "' - '" + response.ReasonPhrase + "'");
        return std::nullopt;
    }
    std::optional<DrivesResponse> drives = ReadJson<DrivesResponse>(window, response);
    if (!drives) return std::nullopt;

    static const std::vector<std::optional<DrivesResponse::Drive>> none;
    // A missing "value" array counts as an empty list, so the search below fails and the message
    // names no spaces.
    const auto& list = drives->Value ? *drives->Value : none;
    auto found = std::find_if(list.begin(), list.end(), [](const auto& drive) {
        // Null entries and unnamed drives are passed over; the first matching drive wins.
        return drive && drive->Name && EqualsIgnoreAsciiCase(*drive->Name, clientSpaceName);
    });
    // A matching drive without an id counts as not found.
    if (found == list.end() || !(*found)->Id) {
        std::string names;
        for (const auto& drive : list) {
            // The separator goes before every entry but the first, checked by address: drives "A"
            // and "B" give "A', 'B", which the message wraps in quotes.
            if (&drive != &list.front()) names += "', '";
            names += drive && drive->Name ? *drive->Name : "";
        }
        PhotinoExtensions::SendMessageText(window, std::string("Der Space '") + clientSpaceName +
                                                       "' wurde nicht gefunden - verfügbar sind '" + names +
                                                       "'. Bitte den Serverbetreiber informieren!");
        return std::nullopt;
    }
    const DrivesResponse::Drive& drive = **found;
    {
        std::lock_guard lock(stateMutex);
        // Only a found id is cached; after a failure the next call asks again.
        spaceId = drive.Id;
    }
    std::cout << "Space '" + drive.Name.value_or("") + "' ('" + drive.DriveAlias.value_or("") + "') hat die Id '" +
                     *drive.Id + "'\n"
              << std::flush;
    return drive.Id;
}

std::optional<std::string> NextcloudService::FetchSpacePath(PhotinoWindow& window, const std::string& path)
{
    std::optional<std::string> id = FetchWebdavSpaceId(window);
    if (!id) return std::nullopt;
    // The path is appended as given, so it needs its leading slash: id "abc" and "/Nebelmoor" give
    // "/dav/spaces/abc/Nebelmoor".
    return "/dav/spaces/" + *id + path;
}

NextcloudService::CollectionListing NextcloudService::FetchWebDavCollection(const std::string& url) const
{
    CollectionListing listing;
    // Each resolved resource address is compared with this origin as text.
    const std::string cloudOrigin = UriOrigin(settings.CloudOrigin);
    // The first resource is the collection itself.
    bool first = true;
    std::size_t kept = 0;
    const auto keepFile = [&](ListedFile&& file) {
        // Twice the struct's size plus its three strings: a file with a 10-byte name, a 40-byte
        // address and a 40-byte digest adds 2 * sizeof(ListedFile) + 90.
        kept += 2 * sizeof(file) + file.Name.size() + file.Href.size() + file.Sha1.size();
        listing.Files.push_back(std::move(file));
    };
    PropfindResponse response = webDavClient->Propfind(url, propfindParameters, [&](WebDavResource&& resource) {
        // std::exchange hands back true only on the first call and leaves false, so only the
        // collection's own entry is dropped.
        if (std::exchange(first, false)) return;
        // Relative addresses are resolved against the configured origin before their origin is
        // compared.
        std::string address = EscapeUriString(ResolveUri(settings.CloudOrigin, resource.Uri));
        std::string name = GetResourceName(resource);
        if (UriOrigin(address) != cloudOrigin) {
            std::cerr << "Adresse '" + address + "' liegt außerhalb der Cloud und wird übergangen\n" << std::flush;
            // A foreign collection is dropped entirely, so nothing below it gets listed.
            if (resource.IsCollection) return;
            // The file stays listed, without its address, so the player's copy is kept.
            keepFile({std::move(name), {}, {}, true});
        } else if (resource.IsCollection) {
            // Sub-collections are counted the same way, with their name and address.
            kept += 2 * sizeof(listing.Collections[0]) + name.size() + resource.Uri.size();
            listing.Collections.emplace_back(std::move(name), std::move(resource.Uri));
        } else {
            keepFile({std::move(name), std::move(resource.Uri), ExtractDesiredChecksum(resource)});
        }
        // Thrown inside the callback, so the listing ends as an HttpRequestError, the type
        // UpdateClientFiles catches to abort the sync.
        if (kept > listingLimit)
            throw HttpRequestError("The listing of '" + url + "' keeps more than " + std::to_string(listingLimit) +
                                   " bytes");
    });
    if (!response.IsSuccessful()) {
        std::cerr << "Fehler bei der Anfrage '" + url + "': '" + response.ToString() + "'\n" << std::flush;
        // Entries already collected are discarded, so an error answer lists nothing.
        return {};
    }
    // An unreadable answer also gives an empty listing, not a partial one.
    if (!response.Readable) return {};
    return listing;
}

std::string NextcloudService::GetResourceName(const WebDavResource& resource)
{
    // The property holds XML, so only its inner text is used as the name.
    if (const WebDavProperty* name = resource.FindProperty(OcName)) return XmlInnerText(name->Value);
    return LastSegmentName(resource.Uri);
}

std::optional<std::string> NextcloudService::GetCheckSum(const WebDavResource& resource)
{
    // The raw value is returned with its tags, which the checksum pattern expects.
    if (const WebDavProperty* checksums = resource.FindProperty(OcChecksums)) return checksums->Value;
    return std::nullopt;
}

} // namespace nm
