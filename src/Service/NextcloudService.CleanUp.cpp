#include "Service/NextcloudService.hpp"

#include "Platform/Json/Utf8.hpp"
#include "Service/FileDownload.hpp"
#include "Service/ManagedFiles.hpp"
#include "Web/PhotinoExtensions.hpp"

#include <clocale>
#include <cwctype>
#include <functional>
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
        std::error_code error;
        const bool file = entry.is_regular_file(error);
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

} // namespace

void NextcloudService::CleanUpUnmanagedFiles(PhotinoWindow& window, const fs::path& targetDir,
                                             const ManagedFiles& managedFiles)
{
    const fs::path root = targetDir.lexically_normal();
    // Every folder is looked at before the first move, so nothing moved is looked at again.
    const SkipReport skip = [&](const fs::path& path, const std::string& reason) {
        SendSkipped(window, path.string(), reason);
    };
    std::vector<fs::path> unmanaged;
    for (const auto& [folder, names] : managedFiles.Folders())
        UnmanagedInFolder(skip, root, folder, names).AppendTo(unmanaged);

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
