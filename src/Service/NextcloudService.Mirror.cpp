#include "Platform/ParallelLoop.hpp"
#include "Service/ClientFileProgress.hpp"
#include "Service/CollectionWalk.hpp"
#include "Service/NextcloudService.hpp"

#include <algorithm>
#include <deque>
#include <thread>

namespace nm {

namespace fs = std::filesystem;

// One mirror run's jobs for ParallelDrain: listing a collection comes before anything else, then
// FILECOUNT once the whole tree is listed, and the sync of a listed file whenever nothing of these
// is ready. So the files of the collections listed so far are synced while a slow listing is under
// way, and every request goes out without a lock held.
class NextcloudService::MirrorRun {
public:
    MirrorRun(NextcloudService& service, PhotinoWindow& window, const fs::path& targetDir, const std::string& worldPath,
              ManagedFiles& managedFiles, ClientFileProgress& progress)
        : service_(service), window_(window), targetDir_(targetDir), managedFiles_(managedFiles), progress_(progress),
          walk_(service.settings.CloudOrigin, worldPath)
    {
        pending_.push_back(walk_.First());
    }

    std::optional<ParallelJob> Take()
    {
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) {
            CollectionWalk::Collection collection = std::move(pending_.front());
            pending_.pop_front();
            ++listing_;
            return [this, collection = std::move(collection)] { List(collection); };
        }
        if (listing_ == 0 && !counted_) {
            counted_ = true;
            return [this, count = count_] { progress_.Count(count); };
        }
        if (turns_.empty()) return std::nullopt;
        Folder& folder = *turns_.front();
        turns_.pop_front();
        const ListedFile& file = folder.Files[folder.Taken++];
        if (folder.Taken < folder.Files.size()) turns_.push_back(&folder);
        return [this, &folder, &file] {
            service_.SyncFile(window_, targetDir_, ListingItem{folder.RelativeDir, file}, managedFiles_, progress_);
        };
    }

private:
    struct Folder {
        std::string RelativeDir;
        std::vector<ListedFile> Files;
        std::size_t Taken = 0;
    };

    void List(const CollectionWalk::Collection& collection)
    {
        CollectionListing listing = service_.FetchWebDavCollection(collection.Url);
        std::erase_if(listing.Files,
                      [&](const ListedFile& file) { return !LiesBelow(targetDir_, collection.RelativeDir, file.Name); });
        listing.Files.shrink_to_fit();

        std::lock_guard lock(mutex_);
        for (const auto& [name, href] : listing.Collections)
            if (std::optional<CollectionWalk::Collection> sub = walk_.Follow(collection, name, href))
                pending_.push_back(std::move(*sub));
        count_ += static_cast<std::int32_t>(listing.Files.size());
        if (!listing.Files.empty()) {
            folders_.push_back({collection.RelativeDir, std::move(listing.Files)});
            turns_.push_back(&folders_.back());
        }
        --listing_;
    }

    NextcloudService& service_;
    PhotinoWindow& window_;
    const fs::path& targetDir_;
    ManagedFiles& managedFiles_;
    ClientFileProgress& progress_;

    // Guards everything below.
    std::mutex mutex_;
    CollectionWalk walk_;
    std::deque<CollectionWalk::Collection> pending_;
    std::size_t listing_ = 0;
    std::int32_t count_ = 0;
    bool counted_ = false;
    // Listed files by folder; a deque keeps the handed-out ones in place while it grows.
    std::deque<Folder> folders_;
    // The folders with files not yet handed out, taking turns one file each: the workers write in
    // different folders, so they do not queue for one folder's lock when they create and rename.
    std::deque<Folder*> turns_;
};

void NextcloudService::MirrorClientFiles(PhotinoWindow& window, const fs::path& targetDir, const std::string& worldPath,
                                         ManagedFiles& managedFiles, ClientFileProgress& progress)
{
    MirrorRun run(*this, window, targetDir, worldPath, managedFiles, progress);
    ParallelDrain(std::max(1u, std::thread::hardware_concurrency()), [&] { return run.Take(); });
}

} // namespace nm
