#pragma once

#include <cstddef>
#include <string>

namespace nm {

// `count` bytes from the system's cryptographic random source.
std::string RandomBytes(std::size_t count);

} // namespace nm
