#include "ZipFolder.hpp"

#include "ChildProcess.hpp"
#include "TempDir.hpp"

#include <stdexcept>

namespace nm::test {

std::string ZipFolder(const std::filesystem::path& folder)
{
    TempDir out;
    const auto archive = out / "archive.zip";
    ChildProcess::Options options;
    options.WorkingDirectory = folder;
    ChildProcess zip("/usr/bin/zip", {"-q", "-r", "-X", archive.string(), "."}, options);
    if (zip.Wait(std::chrono::seconds(30)) != 0)
        throw std::runtime_error("zip failed for " + folder.string() + ": " + zip.StdErr());
    return ReadFile(archive);
}

} // namespace nm::test
