// The lenient contract on the web services' answers: the first byte picks the record, the rest is
// the answer. A text it reads is written back and read again to the same text.
#include "Platform/Errors.hpp"
#include "Web/AotLeanSerializationContext.hpp"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

template <nm::LeanContractRecord Record> void RoundTrip(std::string_view text)
{
    const auto& contract = nm::AotLeanSerializationContext::Default();
    std::optional<Record> record;
    try {
        record = contract.Deserialize<Record>(text);
    } catch (const nm::JsonError&) {
        return;
    } catch (const nm::FormatError&) {
        return;
    }
    if (!record) return;
    const std::string written = contract.Serialize(*record);
    std::optional<Record> again = contract.Deserialize<Record>(written);
    if (!again || contract.Serialize(*again) != written) std::abort();
}

void ForumMessages(std::string_view text)
{
    try {
        (void)nm::AotLeanSerializationContext::Default().DeserializeForumMessages(text);
    } catch (const nm::JsonError&) {
    } catch (const nm::FormatError&) {
    }
}

} // namespace

// One reader per record of the contract.
constexpr void (*Readers[])(std::string_view) = {
    ForumMessages,
    RoundTrip<nm::ForumMessage>,
    RoundTrip<nm::LauncherDownloadsResponse>,
    RoundTrip<nm::DrivesResponse>,
    RoundTrip<nm::WebFingerResponse>,
    RoundTrip<nm::OpenIdConfiguration>,
    RoundTrip<nm::TokenResponse>,
    RoundTrip<nm::UserInfoResponse>,
    RoundTrip<nm::LoginResponse>,
    RoundTrip<nm::PollRequest>,
    RoundTrip<nm::PollResponse>,
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    Readers[data[0] % std::size(Readers)](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
