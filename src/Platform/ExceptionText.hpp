#pragma once

#include <exception>
#include <string>

namespace nm {

// The text of an exception for people: its type name and its message.
std::string DescribeException(const std::exception_ptr& error);
std::string DescribeException(const std::exception& error);

} // namespace nm
