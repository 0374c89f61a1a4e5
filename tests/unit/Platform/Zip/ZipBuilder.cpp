#include "ZipBuilder.hpp"

#include <algorithm>
#include <array>

namespace nm::test {

namespace {

std::uint32_t Crc32(const std::string& data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data)
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void Put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// Deflate data made of stored blocks only: valid for any inflater, without a compressor.
std::string StoredBlocks(const std::string& data)
{
    std::string out;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 0xffff);
        out.push_back(at + length == data.size() ? 1 : 0);
        Put16(out, static_cast<std::uint32_t>(length));
        Put16(out, static_cast<std::uint32_t>(~length & 0xffff));
        out.append(data, at, length);
        at += length;
    } while (at < data.size());
    return out;
}

} // namespace

std::string BuildZip(const std::vector<ZipEntrySpec>& entries)
{
    std::string body;
    std::string directory;
    for (const auto& entry : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t crc = Crc32(entry.Data);
        const std::string compressed = StoredBlocks(entry.Data);
        const auto packedSize = static_cast<std::uint32_t>(compressed.size());
        const std::uint32_t size = entry.ClaimedSize.value_or(static_cast<std::uint32_t>(entry.Data.size()));
        const auto nameLength = static_cast<std::uint32_t>(entry.Name.size());

        Put32(body, 0x04034b50);
        Put16(body, 20); // version needed
        Put16(body, 0);  // flags
        Put16(body, 8);  // deflated
        Put32(body, 0);  // time and date
        Put32(body, crc);
        Put32(body, packedSize);
        Put32(body, size);
        Put16(body, nameLength);
        Put16(body, 0);
        body += entry.Name;
        body += compressed;

        Put32(directory, 0x02014b50);
        Put16(directory, entry.UnixMode != 0 ? (3u << 8) | 20 : 20); // made by Unix or MS-DOS
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, 8);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, packedSize);
        Put32(directory, size);
        Put16(directory, nameLength);
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, entry.UnixMode << 16);
        Put32(directory, offset);
        directory += entry.Name;
    }
    std::string archive = body + directory;
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<std::uint32_t>(entries.size()));
    Put16(archive, static_cast<std::uint32_t>(entries.size()));
    Put32(archive, static_cast<std::uint32_t>(directory.size()));
    Put32(archive, static_cast<std::uint32_t>(body.size()));
    Put16(archive, 0);
    return archive;
}

} // namespace nm::test
