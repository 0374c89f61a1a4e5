// The lenient contract on the web services' answers: the first byte picks the record, the rest is
// the answer. A text it reads is written back and read again to the same text.
#include "Platform/Errors.hpp"
#include "Web/AotLeanSerializationContext.hpp"

#include <cstdint>
#include <cstdlib>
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 11) {
    case 0:
        ForumMessages(text);
        break;
    case 1:
        RoundTrip<nm::ForumMessage>(text);
        break;
    case 2:
        RoundTrip<nm::LauncherDownloadsResponse>(text);
        break;
    case 3:
        RoundTrip<nm::DrivesResponse>(text);
        break;
    case 4:
        RoundTrip<nm::WebFingerResponse>(text);
        break;
    case 5:
        RoundTrip<nm::OpenIdConfiguration>(text);
        break;
    case 6:
        RoundTrip<nm::TokenResponse>(text);
        break;
    case 7:
        RoundTrip<nm::UserInfoResponse>(text);
        break;
    case 8:
        RoundTrip<nm::LoginResponse>(text);
        break;
    case 9:
        RoundTrip<nm::PollRequest>(text);
        break;
    default:
        RoundTrip<nm::PollResponse>(text);
        break;
    }
    return 0;
}
