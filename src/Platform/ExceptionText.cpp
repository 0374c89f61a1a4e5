/*
 * Makes readable exception text from the demangled runtime type name and what(). A captured
 * exception_ptr is rethrown so that its type can be recovered.
 */
#include "Platform/ExceptionText.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace nm {

namespace {
std::string Demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, hence free as the deleter; on any failure status is
    // nonzero and the mangled name is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}
} // namespace

std::string DescribeException(const std::exception& error)
{
    return Demangle(typeid(error).name()) + ": " + error.what();
}

std::string DescribeException(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return DescribeException(e);
    } catch (...) {
        // An exception not derived from std::exception has no message, so only its type name is
        // given, or a fixed text if the ABI reports no type.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? Demangle(type->name()) : std::string("unknown exception");
    }
}

} // namespace nm
