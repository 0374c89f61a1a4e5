// The strict contract on the page's messages and on "config.json": a text it reads is written back
// and read again to the same record.
#include "Platform/Errors.hpp"
#include "Web/AotPreciseSerializationContext.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Record, typename Read> void RoundTrip(std::string_view text, Read read)
{
    const auto& contract = nm::AotPreciseSerializationContext::Default();
    std::optional<Record> record;
    try {
        record = read(contract, text);
    } catch (const nm::JsonError&) {
        return;
    }
    if (!record) return;
    const std::string written = contract.Serialize(*record);
    std::optional<Record> again = read(contract, written);
    if (!again || contract.Serialize(*again) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RoundTrip<nm::PhotinoMessage>(
        text, [](const auto& contract, std::string_view json) { return contract.DeserializePhotinoMessage(json); });
    RoundTrip<nm::LauncherConfig>(
        text, [](const auto& contract, std::string_view json) { return contract.DeserializeLauncherConfig(json); });
    return 0;
}
