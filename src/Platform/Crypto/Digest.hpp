#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace nm {

enum class DigestAlgorithm { Sha1, Sha256, Sha512, Md5 };

// A digest computed piece by piece, for data that arrives in chunks.
class Hasher {
public:
    explicit Hasher(DigestAlgorithm algorithm);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void Update(std::string_view bytes);
    // The digest's raw bytes. The hasher is spent afterwards.
    std::string Finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest's raw bytes.
std::string Digest(DigestAlgorithm algorithm, std::string_view bytes);
// Lower-case hexadecimal, two characters per byte.
std::string ToHex(std::string_view bytes);
std::string DigestHex(DigestAlgorithm algorithm, std::string_view bytes);
// Reads the file in chunks; a file that cannot be read raises std::filesystem::filesystem_error.
std::string FileDigestHex(DigestAlgorithm algorithm, const std::filesystem::path& file);

} // namespace nm
