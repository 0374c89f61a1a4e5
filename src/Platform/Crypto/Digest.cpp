/*
 * Computes message digests through OpenSSL's EVP interface. Hasher wraps one EVP_MD_CTX that is
 * initialised for an algorithm, fed any number of Update calls, and closed by one Finish. The
 * other functions build on it: Digest for one buffer, DigestHex and ToHex for lowercase hex, and
 * FileDigestHex to stream a file in 64 KiB chunks. OpenSSL failures become std::runtime_error, and
 * file failures become std::filesystem::filesystem_error carrying errno.
 */
#include "Platform/Crypto/Digest.hpp"

#include "Platform/FileDescriptor.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <system_error>

namespace nm {

namespace {

const EVP_MD* Method(DigestAlgorithm algorithm)
{
    switch (algorithm) {
    case DigestAlgorithm::Sha1:
        return EVP_sha1();
    case DigestAlgorithm::Sha256:
        return EVP_sha256();
    case DigestAlgorithm::Sha512:
        return EVP_sha512();
    case DigestAlgorithm::Md5:
        return EVP_md5();
    }
    // This is reached only for a value outside the enumerators, such as one produced by a cast.
    throw std::invalid_argument("unknown digest algorithm " + std::to_string(static_cast<int>(algorithm)));
}

[[noreturn]] void Fail(const char* step)
{
    // ERR_get_error takes the oldest error from this thread's OpenSSL error queue. With a null
    // buffer, ERR_error_string uses its own static one.
    throw std::runtime_error(std::string(step) + " failed: " + ERR_error_string(ERR_get_error(), nullptr));
}

} // namespace

struct Hasher::Context {
    // The context is freed with EVP_MD_CTX_free when the Hasher is destroyed. The null check in
    // the constructor catches a failed allocation.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Hasher::Hasher(DigestAlgorithm algorithm) : context_(std::make_unique<Context>())
{
    if (!context_->digest) Fail("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context_->digest.get(), Method(algorithm), nullptr) != 1) Fail("EVP_DigestInit_ex");
}

Hasher::~Hasher() = default;

void Hasher::Update(std::string_view bytes)
{
    if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) Fail("EVP_DigestUpdate");
}

// After EVP_DigestFinal_ex the context is finished, so a Hasher yields one digest: 20, 32, 64 or
// 16 bytes for SHA-1, SHA-256, SHA-512 and MD5.
std::string Hasher::Finish()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &length) != 1) Fail("EVP_DigestFinal_ex");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string Digest(DigestAlgorithm algorithm, std::string_view bytes)
{
    Hasher hasher(algorithm);
    hasher.Update(bytes);
    return hasher.Finish();
}

std::string ToHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // The high nibble comes first and digits are lowercase. For example, 0xA5 becomes "a5".
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

std::string DigestHex(DigestAlgorithm algorithm, std::string_view bytes)
{
    return ToHex(Digest(algorithm, bytes));
}

std::string FileDigestHex(DigestAlgorithm algorithm, const std::filesystem::path& file)
{
    auto fail = [&file](const char* what) {
        // errno is read when fail is called, which happens right after the failing open or read,
        // before any other call can change it.
        throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
    };
    const FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) fail("cannot open file for its digest");

    // The Hasher is created after the open, so a missing file is reported as a filesystem error
    // before any OpenSSL setup.
    Hasher hasher(algorithm);
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const ssize_t count = read(fd.Get(), chunk.data(), chunk.size());
        if (count == 0) break;
        if (count == -1) {
            // A read interrupted by a signal is simply retried. A count of 0 means end of file,
            // and an empty file yields the digest of no bytes.
            if (errno == EINTR) continue;
            fail("cannot read file for its digest");
        }
        hasher.Update(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
    }
    return ToHex(hasher.Finish());
}

} // namespace nm
