#pragma once

#include "Platform/Json/JsonContract.hpp"
#include "Service/Model/LauncherConfig.hpp"
#include "Service/Model/PhotinoMessage.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nm {

// The strict contract of the launcher's own formats: names matched without regard to letter case,
// a member that the record does not declare refused, numbers only from JSON numbers, the later of a
// repeated member standing, no comments or trailing commas, at most 64 levels of nesting; indented
// output with the escaping of JsonWriter. A refused text throws JsonError saying what and where,
// and no partial record is returned.
class AotPreciseSerializationContext {
public:
    // The one shared, read-only instance, created on first use.
    static const AotPreciseSerializationContext& Default();

    std::string Serialize(const PhotinoMessage& message) const;
    std::string Serialize(const LauncherConfig& config) const;

    // Nothing when the text is the JSON literal null.
    std::optional<PhotinoMessage> DeserializePhotinoMessage(std::string_view json) const;
    // Members that the text leaves out keep the defaults; JSON null makes a path absent.
    std::optional<LauncherConfig> DeserializeLauncherConfig(std::string_view json) const;

private:
    AotPreciseSerializationContext() = default;

    JsonContract contract{JsonUndeclared::Refuse};
};

} // namespace nm
