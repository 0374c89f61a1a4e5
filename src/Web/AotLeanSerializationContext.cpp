/*
 * Keeps the single lenient context as a function-local static, built at first call.
 */
#include "Web/AotLeanSerializationContext.hpp"

namespace nm {

const AotLeanSerializationContext& AotLeanSerializationContext::Default()
{
    static const AotLeanSerializationContext instance;
    return instance;
}

} // namespace nm
