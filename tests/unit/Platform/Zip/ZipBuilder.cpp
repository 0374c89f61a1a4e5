/*
 * Writes ZIP archives byte for byte for tests. Each entry's data goes into stored deflate blocks,
 * so no compressor is needed. BuildZip puts every local header with its data into one buffer and
 * the matching central-directory records into a second, then joins them and appends the end record
 * that points at the directory. Sizes and modes come from ZipEntrySpec, which can record a size
 * other than the real one so that lying headers can be built.
 */
#include "ZipBuilder.hpp"

#include <algorithm>
#include <array>

namespace nm::test {

namespace {

// Table-driven CRC-32 over the real bytes, as ZIP headers record it; the table is built once, on
// the first call. An empty string yields 0, because the start value and the final XOR cancel.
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

// ZIP fields are little endian: Put16 writes the low byte first, and Put32 and Put64 build on it
// with the low half first.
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

void Put64(std::string& out, std::uint64_t value)
{
    Put32(out, static_cast<std::uint32_t>(value & 0xffffffffu));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Deflate data made of stored blocks only: valid for any inflater, without a compressor.
std::string StoredBlocks(const std::string& data)
{
    std::string out;
    std::size_t at = 0;
    // A do-while, so that empty data still yields one final block of length 0. Data of 70000 bytes
    // gives a block of 65535 bytes that is not marked final, then one of 4465 bytes that is; the
    // first byte holds the final flag with stored block type 0, followed by the length and its
    // one's complement.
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
        // The claimed size goes into the headers while the CRC and the data stay those of Data;
        // 0xFFFFFF00 still fits the 32-bit fields, while 1 << 60 needs the ZIP64 field.
        const std::uint64_t size = entry.ClaimedSize.value_or(entry.Data.size());
        const bool zip64 = size >= 0xffffffffu;
        // The ZIP64 field: both sizes, which the 32-bit fields then leave to it.
        std::string extra;
        if (zip64) {
            Put16(extra, 1);
            Put16(extra, 16);
            Put64(extra, size);
            Put64(extra, packedSize);
        }
        // With ZIP64 both 32-bit size fields hold the all-ones marker, even the packed size that
        // would fit, because the extra field carries both sizes.
        const std::uint32_t size32 = zip64 ? 0xffffffffu : static_cast<std::uint32_t>(size);
        const std::uint32_t packed32 = zip64 ? 0xffffffffu : packedSize;
        const std::uint32_t version = zip64 ? 45 : 20;
        const auto nameLength = static_cast<std::uint32_t>(entry.Name.size());

        Put32(body, 0x04034b50);
        Put16(body, version); // version needed
        Put16(body, 0);       // flags
        Put16(body, 8);       // deflated
        Put32(body, 0);       // time and date
        Put32(body, crc);
        Put32(body, packed32);
        Put32(body, size32);
        Put16(body, nameLength);
        Put16(body, static_cast<std::uint32_t>(extra.size()));
        body += entry.Name;
        body += extra;
        body += compressed;

        Put32(directory, 0x02014b50);
        Put16(directory, entry.UnixMode != 0 ? (3u << 8) | version : version); // made by Unix or MS-DOS
        Put16(directory, version);
        Put16(directory, 0);
        Put16(directory, 8);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, packed32);
        Put32(directory, size32);
        Put16(directory, nameLength);
        Put16(directory, static_cast<std::uint32_t>(extra.size()));
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        // The Unix mode sits in the upper 16 bits of the external attributes, so 0 leaves them
        // empty.
        Put32(directory, entry.UnixMode << 16);
        Put32(directory, offset);
        directory += entry.Name;
        directory += extra;
    }
    // The central directory begins right after the last entry's data, so body.size() is its offset
    // in the end record; the entry count is written twice, once for this disk and once for all
    // disks.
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
