// Extraction of a ZIP archive: whatever the archive holds, nothing lands outside the target folder
// and every failure is one of the documented kinds.
#include "FuzzFolder.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Zip/ZipExtract.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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
    fs::remove_all(Work());
    fs::create_directories(target);
    try {
        nm::ExtractZip(std::string_view(reinterpret_cast<const char*>(data), size), target);
    } catch (const nm::FormatError&) {
    } catch (const fs::filesystem_error&) {
    }
    for (const auto& entry : fs::directory_iterator(Work()))
        if (entry.path() != target) std::abort();
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.is_symlink()) std::abort();
    return 0;
}
