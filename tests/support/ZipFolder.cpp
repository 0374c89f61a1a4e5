/*
 * Builds test ZIP archives by running an external archiver in the source folder and reading back
 * the file it wrote into a throwaway temporary folder. Command maps each ZipTool to its command
 * line. Run starts that command with ChildProcess and waits up to 30 seconds; a nonzero exit
 * becomes an exception that carries the tool's standard error. Because the archiver runs inside
 * the folder with "." as its input, member names come out relative to that folder.
 */
#include "ZipFolder.hpp"

#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <stdexcept>
#include <vector>

namespace nm::test {

namespace {

// Python writes through a raw stream that cannot seek, so zipfile must put data descriptors after
// each member. force_zip64 asks for ZIP64 headers even for small files. The [2:] slice strips the
// leading "./" from the paths os.walk gives.
constexpr const char* UnseekablePythonZip = R"(
import io, os, sys, zipfile
class Stream(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], "wb") as f, zipfile.ZipFile(Stream(f), "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in os.walk("."):
        for name in files:
            path = os.path.join(folder, name)[2:]
            with open(path, "rb") as src, z.open(path, "w", force_zip64=True) as dst:
                dst.write(src.read())
)";

std::vector<std::string> Command(ZipTool tool, const std::filesystem::path& archive)
{
    switch (tool) {
    case ZipTool::InfoZip:
        return {"/usr/bin/zip", "-q", "-r", "-X", archive.string(), "."};
    case ZipTool::Bsdtar:
        return {"/usr/bin/bsdtar", "--format", "zip", "-cf", archive.string(), "."};
    case ZipTool::PythonUnseekable:
        return {"/usr/bin/python3", "-c", UnseekablePythonZip, archive.string()};
    }
    throw std::invalid_argument("unknown ZIP tool");
}

// Runs the archiver in `folder` and returns what it wrote to `archive`.
std::string Run(const std::vector<std::string>& command, const std::filesystem::path& folder,
                const std::filesystem::path& archive)
{
    ChildProcess::Options options;
    options.WorkingDirectory = folder;
    ChildProcess zip(command.front(), {command.begin() + 1, command.end()}, options);
    if (zip.Wait(std::chrono::seconds(30)) != 0)
        throw std::runtime_error(command.front() + " failed for " + folder.string() + ": " + zip.StdErr());
    return ReadFile(archive);
}

} // namespace

std::string ZipFolder(const std::filesystem::path& folder, ZipTool tool)
{
    TempDir out;
    const auto archive = out / "archive.zip";
    return Run(Command(tool, archive), folder, archive);
}

std::string ZipFiles(const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    TempDir out;
    const auto archive = out / "archive.zip";
    // No "-r" here: only the listed names are archived, in the order given.
    std::vector<std::string> command{"/usr/bin/zip", "-q", "-X", archive.string()};
    command.insert(command.end(), names.begin(), names.end());
    return Run(command, folder, archive);
}

} // namespace nm::test
