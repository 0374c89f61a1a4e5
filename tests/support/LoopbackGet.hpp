#pragma once

#include <string>

namespace nm::test {

// The body of a plain HTTP/1.0 GET to 127.0.0.1:port; throws std::runtime_error when the exchange
// fails or takes longer than ten seconds.
std::string LoopbackGet(int port, const std::string& target);

} // namespace nm::test
