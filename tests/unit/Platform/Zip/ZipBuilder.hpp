#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nm::test {

// One deflated entry of a hand-made ZIP archive.
struct ZipEntrySpec {
    ZipEntrySpec(std::string name, std::string data, std::uint32_t unixMode = 0100644,
                 std::optional<std::uint64_t> claimedSize = std::nullopt)
        : Name(std::move(name)), Data(std::move(data)), UnixMode(unixMode), ClaimedSize(claimedSize)
    {
    }

    std::string Name;
    std::string Data;
    std::uint32_t UnixMode; // 0: recorded as made on MS-DOS, without Unix mode
    // An uncompressed size to record in place of the real one; from 0xFFFFFFFF on in a ZIP64 field.
    std::optional<std::uint64_t> ClaimedSize;
};

// A ZIP archive byte for byte, so that names and headers no archiver would write can be made.
std::string BuildZip(const std::vector<ZipEntrySpec>& entries);

} // namespace nm::test
