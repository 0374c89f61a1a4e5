#include "Service/LauncherFileSwap.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Process/OperatingSystem.hpp"

#include <algorithm>

namespace nm {

namespace {

namespace fs = std::filesystem;

constexpr bool OnWindows = CurrentOperatingSystem == OperatingSystem::Windows;

bool IsRegularFile(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_regular_file(fs::symlink_status(path, ignored));
}

bool IsProtected(const fs::path& name)
{
    const auto& names = LauncherFileSwap::ProtectedBinaries();
    return std::find(names.begin(), names.end(), name.string()) != names.end();
}

} // namespace

LauncherFileSwap::LauncherFileSwap(fs::path installDir)
    : installDir_(std::move(installDir)), root_(installDir_ / ".NMLauncher-update"), files_(root_ / "files")
{
    fs::remove_all(root_);
    fs::create_directories(files_);
}

LauncherFileSwap::~LauncherFileSwap()
{
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

const std::string& LauncherFileSwap::ProgramName()
{
    static const std::string name = OnWindows ? "NMLauncher.exe" : "NMLauncher";
    return name;
}

const std::vector<std::string>& LauncherFileSwap::ProtectedBinaries()
{
    static const std::vector<std::string> names =
        OnWindows ? std::vector<std::string>{"NMLauncher.exe", "Photino.Native.dll", "WebView2Loader.dll"}
                  : std::vector<std::string>{"NMLauncher", "NMLauncher.dll", "Photino.Native.so"};
    return names;
}

fs::path LauncherFileSwap::BackupPath(const fs::path& path)
{
    std::string name = path.filename().string();
    // "NMLauncher" and "NMLauncher.dll" would share "NMLauncher.bak"; the second keeps its full name.
    if (!OnWindows && name == "NMLauncher.dll") return path.parent_path() / (name + ".bak");
    std::size_t dot = name.rfind('.');
    return path.parent_path() / ((dot == std::string::npos ? name : name.substr(0, dot)) + ".bak");
}

void LauncherFileSwap::CheckStaged() const
{
    // Without these two the new launcher cannot start.
    for (const std::string& name : {ProgramName(), std::string(OnWindows ? "Photino.Native.dll" : "Photino.Native.so")})
        if (!IsRegularFile(files_ / name))
            throw FormatError("The update archive holds no file '" + name + "' at its top level");
}

void LauncherFileSwap::Swap(const FileFailure& backupFailed, const FileFailure& putBackFailed)
{
    try {
        MoveFolderContent(files_, installDir_, true);
        for (const auto& name : ProtectedBinaries())
            SwapProgramFile(name, backupFailed);
    } catch (...) {
        PutBack(putBackFailed);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void LauncherFileSwap::PutBack(const FileFailure& failed)
{
    for (auto file = changed_.rbegin(); file != changed_.rend(); ++file) {
        std::error_code error = file->BackupError;
        if (!error) fs::rename(BackupPath(file->Path), file->Path, error);
        if (error) failed(file->Path, error);
    }
    changed_.clear();
}

// Every file below `from` replaces its namesake below `to`; the program files at the top are left
// for SwapProgramFile.
void LauncherFileSwap::MoveFolderContent(const fs::path& from, const fs::path& to, bool topLevel)
{
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (topLevel && IsProtected(entry.path().filename()) && entry.is_regular_file()) continue;
        if (entry.is_directory() && fs::is_directory(fs::symlink_status(target))) {
            MoveFolderContent(entry.path(), target, false);
        } else {
            // A new folder moves whole. A file in a folder's place or the other way round fails here,
            // before any program file was touched.
            fs::rename(entry.path(), target);
        }
    }
}

void LauncherFileSwap::SwapProgramFile(const std::string& name, const FileFailure& backupFailed)
{
    const fs::path file = installDir_ / name;
    const fs::path staged = files_ / name;
    const bool brought = IsRegularFile(staged);
    if (!IsRegularFile(file)) {
        if (brought) fs::rename(staged, file);
        return;
    }
    if (brought && !LinkBackup(file)) {
        changed_.push_back({file, {}});
        fs::rename(staged, file);
        return;
    }
    // Without a hard link (a file system without them, or the system refusing one for a file of
    // another owner) the file moves to its backup name, and its name stays empty until the new file
    // follows.
    std::error_code backupError;
    fs::rename(file, BackupPath(file), backupError);
    if (backupError) backupFailed(file, backupError);
    if (!brought) {
        if (!backupError) changed_.push_back({file, {}});
        return;
    }
    changed_.push_back({file, backupError});
    fs::rename(staged, file);
}

// The backup becomes a second name of the file; an older backup is replaced in one step.
std::error_code LauncherFileSwap::LinkBackup(const fs::path& file) const
{
    const fs::path link = root_ / "backup";
    std::error_code error;
    fs::remove(link, error);
    fs::create_hard_link(file, link, error);
    if (!error) fs::rename(link, BackupPath(file), error);
    return error;
}

} // namespace nm
