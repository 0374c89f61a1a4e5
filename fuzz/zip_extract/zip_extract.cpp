// Extraction of a ZIP archive: whatever the archive holds, nothing lands outside the target folder
// and every failure is one of the documented kinds.
#include "FuzzFolder.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Zip/ZipExtract.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of this process's own, with the target below it: anything beside the target escaped.
const fs::path& Work()
{
    static const fs::path work = nm::fuzz::MakeFolder("nm-fuzz-zip");
    return work;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path target = Work() / "target";
    const fs::path archive = Work() / "archive.zip";
    fs::remove_all(Work());
    fs::create_directories(target);
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        nm::ExtractZip(archive, target);
    } catch (const nm::FormatError&) {
    } catch (const fs::filesystem_error&) {
    }
    for (const auto& entry : fs::directory_iterator(Work()))
        if (entry.path() != target && entry.path() != archive) std::abort();
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.is_symlink()) std::abort();
    return 0;
}
