#include "Service/NextcloudService.hpp"

#include "Platform/Json/Utf8.hpp"
#include "Service/FileDownload.hpp"
#include "Service/ManagedFiles.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace nm {

namespace fs = std::filesystem;

namespace {

struct FileIdentity {
    dev_t Device;
    ino_t Inode;
    auto operator<=>(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// The name with its letters in upper case by Unicode's simple mappings, as file systems that
// ignore letter case compare names; bytes that are no UTF-8 stay apart from every letter.
std::u32string FoldCase(std::string_view name)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    std::u32string folded;
    for (std::size_t pos = 0; pos < name.size();) {
        std::optional<char32_t> code = Utf8::Decode(name, pos);
        if (!code) {
            folded += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(name[pos++]));
        } else if (unicode) {
            folded += static_cast<char32_t>(towupper_l(static_cast<wint_t>(*code), unicode));
        } else {
            folded += *code >= 'a' && *code <= 'z' ? *code - 'a' + 'A' : *code;
        }
    }
    return folded;
}

// Tells the page about a path passed over, and why.
using SkipReport = std::function<void(const fs::path& path, const std::string& reason)>;

// The files of one managed folder that are not managed, as their paths relative to the client
// folder. Removes the temporary files of cut-short downloads on the way; passes over what it cannot
// list or examine.
class UnmanagedInFolder {
public:
    UnmanagedInFolder(const SkipReport& skip, const fs::path& root, const std::string& folder,
                      const ManagedFiles::Names& names)
        : skip_(skip), folder_(folder), path_(root / folder), names_(names)
    {
    }

    void AppendTo(std::vector<fs::path>& unmanaged)
    {
        std::error_code error;
        fs::directory_iterator entries(path_, error);
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return;
        for (; !error && entries != fs::directory_iterator(); entries.increment(error))
            Examine(*entries);
        if (error) return skip_(path_, error.message());
        if (!candidates_.empty()) LeaveOutOtherSpellings();
        for (const auto& name : candidates_)
            unmanaged.push_back(fs::path(folder_) / name);
    }

private:
    void Examine(const fs::directory_entry& entry)
    {
        std::string name = entry.path().filename().string();
        if (auto managed = names_.find(name); managed != names_.end()) {
            present_.insert(*managed);
            return;
        }
        // A link, to a file or dangling, is the player's: never moved.
        std::error_code error;
        if (entry.is_symlink(error)) return;
        const bool file = !error && entry.is_regular_file(error);
        if (error) return skip_(entry.path(), error.message());
        if (!file) return;
        if (!IsDownloadTemporaryName(name)) {
            candidates_.push_back(std::move(name));
            return;
        }
        if (!fs::remove(entry.path(), error) && error) skip_(entry.path(), error.message());
    }

    // A managed name that is not in the folder as written but still leads to a file there names
    // that file in another spelling, on a file system that ignores letter case: the file is
    // managed. It is known by its name folded as such file systems fold it, or by its identity.
    void LeaveOutOtherSpellings()
    {
        std::set<std::u32string> folded;
        std::set<FileIdentity> identities;
        for (const auto& name : names_) {
            if (present_.contains(name)) continue;
            if (std::optional<FileIdentity> identity = IdentityOf(path_ / name)) {
                identities.insert(*identity);
                folded.insert(FoldCase(name));
            }
        }
        if (identities.empty()) return;
        std::erase_if(candidates_, [&](const std::string& name) {
            if (folded.contains(FoldCase(name))) return true;
            std::optional<FileIdentity> identity = IdentityOf(path_ / name);
            return identity && identities.contains(*identity);
        });
    }

    const SkipReport& skip_;
    const std::string& folder_;
    const fs::path path_;
    const ManagedFiles::Names& names_;
    std::set<std::string_view> present_;
    std::vector<std::string> candidates_;
};

// Whether the folder, or a folder above it below root, is a symbolic link: what lies behind one is
// not the client folder's.
bool LiesBehindLink(const fs::path& root, const std::string& folder)
{
    fs::path path = root;
    for (const auto& part : fs::path(folder)) {
        path /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) return true;
    }
    return false;
}

// The name that the parent lists for `name`: itself when listed so, else the one listed name that
// differs from it only where a file system that ignores letter case does not tell, when `name`
// leads to something there.
std::string ListedName(const fs::path& parent, const std::string& name)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(parent / name, error))) return name;
    const std::u32string folded = FoldCase(name);
    std::vector<std::string> matches;
    for (fs::directory_iterator entries(parent, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        std::string listed = entries->path().filename().string();
        if (listed == name) return name;
        if (FoldCase(listed) == folded) matches.push_back(std::move(listed));
    }
    return matches.size() == 1 ? matches.front() : name;
}

// The managed folders as the clean-up lists them: spellings of a folder that name one folder on
// disk (letter case) are one folder, with the names managed in any of them. That is told by the
// names the parents list, and by identity (exFAT through FUSE gives each spelling its own inode).
class FoldersOnDisk {
public:
    struct Folder {
        std::string Path;
        const ManagedFiles::Names& Names;
    };

    FoldersOnDisk(const fs::path& root, const std::map<std::string, ManagedFiles::Names>& managed)
    {
        std::map<std::u32string, std::vector<const std::string*>> byFolded;
        for (const auto& [folder, names] : managed)
            byFolded[FoldCase(folder)].push_back(&folder);
        for (const auto& [folded, spellings] : byFolded) {
            if (spellings.size() == 1) {
                folders_.push_back({*spellings.front(), managed.at(*spellings.front())});
                continue;
            }
            struct Spelling {
                std::string Listed;
                std::optional<FileIdentity> Identity;
                ManagedFiles::Names* Names;
            };
            std::vector<Spelling> seen;
            for (const std::string* spelling : spellings) {
                Spelling current{ListedPath(root, *spelling), IdentityOf(root / *spelling), nullptr};
                auto same = std::find_if(seen.begin(), seen.end(), [&](const Spelling& other) {
                    return other.Listed == current.Listed || (current.Identity && other.Identity == current.Identity);
                });
                const ManagedFiles::Names& names = managed.at(*spelling);
                if (same != seen.end()) {
                    same->Names->insert(names.begin(), names.end());
                    continue;
                }
                current.Names = &merged_.emplace_back(names);
                seen.push_back(std::move(current));
            }
            for (const auto& spelling : seen)
                folders_.push_back({spelling.Listed, *spelling.Names});
        }
    }

    const std::vector<Folder>& Folders() const { return folders_; }

private:
    // The folder's path with each part as its parent lists it.
    static std::string ListedPath(const fs::path& root, const std::string& folder)
    {
        fs::path listed;
        for (const auto& part : fs::path(folder))
            listed /= ListedName(root / listed, part.string());
        return listed.string();
    }

    std::deque<ManagedFiles::Names> merged_;
    std::vector<Folder> folders_;
};

} // namespace

void NextcloudService::CleanUpUnmanagedFiles(PhotinoWindow& window, const fs::path& targetDir,
                                             const ManagedFiles& managedFiles)
{
    const fs::path root = targetDir.lexically_normal();
    // Every folder is looked at before the first move, so nothing moved is looked at again.
    const SkipReport skip = [&](const fs::path& path, const std::string& reason) {
        SendSkipped(window, path.string(), reason);
    };
    const FoldersOnDisk folders(root, managedFiles.Folders());
    std::vector<fs::path> unmanaged;
    for (const auto& [folder, names] : folders.Folders())
        if (!LiesBehindLink(root, folder)) UnmanagedInFolder(skip, root, folder, names).AppendTo(unmanaged);

    for (const auto& relative : unmanaged) {
        const fs::path file = root / relative;
        const fs::path destination = root / RemovedFolder / relative;
        PhotinoExtensions::SendMessageText(window, "Datei existiert nicht in der Cloud und wird verschoben: " +
                                                       file.string() + " => " + destination.string());
        std::error_code error;
        fs::create_directories(destination.parent_path(), error);
        if (!error) fs::rename(file, destination, error);
        if (error) skip(file, error.message());
    }
}

} // namespace nm
