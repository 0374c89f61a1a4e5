/*
 * Fills a string of the requested length from OpenSSL's RAND_bytes, and turns an oversized count
 * or a failed call into an exception.
 */
#include "Platform/Crypto/RandomBytes.hpp"

#include <climits>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace nm {

std::string RandomBytes(std::size_t count)
{
    // RAND_bytes takes an int length, so counts above INT_MAX are refused here instead of being
    // cut short by the cast below.
    if (count > INT_MAX) throw std::length_error("too many random bytes requested: " + std::to_string(count));
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("RAND_bytes failed for " + std::to_string(count) +
                                 " bytes: " + ERR_error_string(ERR_get_error(), nullptr));
    }
    return bytes;
}

} // namespace nm
