#pragma once

#include <stdexcept>
#include <string>

// The kinds of failure the launcher's rules catch by kind. Everything else is a plain
// std::exception and reaches the crash handler.
namespace nm {

// No connection, name resolution, TLS, a broken exchange, or a status outside 200-299 where
// success is required.
class HttpRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fired cancellation.
class OperationCanceled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A time limit ran out (the HTTP client's 100 seconds among them).
class TimeoutError : public OperationCanceled {
public:
    using OperationCanceled::OperationCanceled;
};

// JSON that a contract rejects; the message says what and where.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text in a format the reader does not accept (dates, base64url).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An absent argument that must be present.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace nm
