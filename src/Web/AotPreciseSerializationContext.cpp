/*
 * Defines the strict context's shared instance, a function-local static built once at first call,
 * and forwards each read and write to its contract. Undeclared members are refused, and every
 * refused text throws rather than returning part of a record.
 */
#include "Web/AotPreciseSerializationContext.hpp"

namespace nm {

const AotPreciseSerializationContext& AotPreciseSerializationContext::Default()
{
    static const AotPreciseSerializationContext instance;
    return instance;
}

std::string AotPreciseSerializationContext::Serialize(const PhotinoMessage& message) const
{
    return contract.Write(message);
}

std::string AotPreciseSerializationContext::Serialize(const LauncherConfig& config) const
{
    return contract.Write(config);
}

std::optional<PhotinoMessage> AotPreciseSerializationContext::DeserializePhotinoMessage(std::string_view json) const
{
    return contract.Read<PhotinoMessage>(json);
}

std::optional<LauncherConfig> AotPreciseSerializationContext::DeserializeLauncherConfig(std::string_view json) const
{
    return contract.Read<LauncherConfig>(json);
}

} // namespace nm
