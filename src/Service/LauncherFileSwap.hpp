#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace nm {

// Replaces the launcher's files in its folder with an unpacked update, so that the folder holds a
// launcher that starts whenever the process stops, and puts the previous program files back on
// request.
//
// The update is unpacked into a staging folder inside the launcher's folder: the same file system,
// so every move below is one atomic rename. Nothing outside the staging folder changes until the
// whole update is unpacked and checked; a process that ends before leaves the old files as they
// were, and the next update removes the leftovers. Then the files are moved in, the program files
// last. A program file is first hard-linked to its backup name (the link is made under a temporary
// name and renamed over an older backup) and then replaced by renaming the new file over its name:
// the name holds the old or the new file at every moment, never nothing, and no file is written in
// place, so the running process's mapped files stay intact (their old data lives on under the
// backup name). Where no hard link can be made (a file system without them, or the system refusing
// one), the file is renamed to its backup instead and its name is empty until the new file follows.
// A program file that the update does not bring is renamed to its backup.
class LauncherFileSwap {
public:
    // A program file whose backup failed or that could not be put back, with the reason.
    using FileFailure = std::function<void(const std::filesystem::path& file, const std::error_code& reason)>;

    // Removes what an interrupted earlier update left in `installDir` and creates an empty staging
    // folder there. Raises std::filesystem::filesystem_error when that fails.
    explicit LauncherFileSwap(std::filesystem::path installDir);
    // Removes the staging folder with whatever is left in it.
    ~LauncherFileSwap();
    LauncherFileSwap(const LauncherFileSwap&) = delete;
    LauncherFileSwap& operator=(const LauncherFileSwap&) = delete;

    // Where the update is unpacked.
    const std::filesystem::path& StagingFolder() const { return files_; }

    // Raises nm::FormatError unless the staging folder holds the program and the window module of
    // the running system as regular files at its top level.
    void CheckStaged() const;

    // Moves the staged files into the launcher's folder, making the backups of the program files
    // first. A program file whose backup fails goes to `backupFailed` and is replaced all the same.
    // When a move fails, the program files replaced so far are put back (failures to
    // `putBackFailed`) and the error is raised.
    void Swap(const FileFailure& backupFailed, const FileFailure& putBackFailed);

    // Puts the program files that Swap replaced or moved aside back from their backups. A file
    // without a backup of this update or whose backup cannot be moved back goes to `failed`.
    void PutBack(const FileFailure& failed);

    // The file name of the launcher's program on the running system.
    static const std::string& ProgramName();
    // The launcher's own program files for the running system, in the order they are backed up.
    static const std::vector<std::string>& ProtectedBinaries();
    // The backup of the program file at `path`, beside it.
    static std::filesystem::path BackupPath(const std::filesystem::path& path);

private:
    // A program file that Swap replaced or moved aside; its backup failed when BackupError is set.
    struct ChangedFile {
        std::filesystem::path Path;
        std::error_code BackupError;
    };

    void MoveFolderContent(const std::filesystem::path& from, const std::filesystem::path& to, bool topLevel);
    void SwapProgramFile(const std::string& name, const FileFailure& backupFailed);
    std::error_code LinkBackup(const std::filesystem::path& file) const;

    std::filesystem::path installDir_;
    std::filesystem::path root_;
    std::filesystem::path files_;
    std::vector<ChangedFile> changed_;
};

} // namespace nm
