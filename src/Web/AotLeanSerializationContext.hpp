#pragma once

#include "Platform/Json/JsonContract.hpp"
#include "Service/Model/ForumMessage.hpp"
#include "Web/DTO/DrivesResponse.hpp"
#include "Web/DTO/LauncherDownloadsResponse.hpp"
#include "Web/DTO/LoginResponse.hpp"
#include "Web/DTO/OpenIdConfiguration.hpp"
#include "Web/DTO/PollRequest.hpp"
#include "Web/DTO/PollResponse.hpp"
#include "Web/DTO/TokenResponse.hpp"
#include "Web/DTO/UserInfoResponse.hpp"
#include "Web/DTO/WebFingerResponse.hpp"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

// The records that the lenient contract reads and writes; no other type compiles with it.
template <class T>
concept LeanContractRecord = std::same_as<T, ForumMessage> || std::same_as<T, DrivesResponse> ||
    std::same_as<T, DrivesResponse::Drive> || std::same_as<T, LauncherDownloadsResponse> ||
    std::same_as<T, LauncherDownloadsResponse::DownloadFile> || std::same_as<T, LoginResponse> ||
    std::same_as<T, LoginResponse::InternalPoll> || std::same_as<T, OpenIdConfiguration> ||
    std::same_as<T, PollRequest> || std::same_as<T, PollResponse> || std::same_as<T, TokenResponse> ||
    std::same_as<T, UserInfoResponse> || std::same_as<T, WebFingerResponse> || std::same_as<T, WebFingerResponse::Link>;

// The lenient contract of the web services' answers: the strict contract's rules, except that a
// member that the record does not declare is skipped, whatever its value. A refused text throws
// JsonError saying what and where (FormatError for a forum date), and no partial record is
// returned.
class AotLeanSerializationContext {
public:
    // The one shared, read-only instance, created on first use.
    static const AotLeanSerializationContext& Default();

    // Nothing when the text is the JSON literal null.
    template <LeanContractRecord T> std::optional<T> Deserialize(std::string_view json) const
    {
        return contract.Read<T>(json);
    }

    // The forum's answer: a JSON array of posts, each possibly null. Nothing when the text is the
    // JSON literal null; every element must be readable.
    std::optional<std::vector<std::optional<ForumMessage>>> DeserializeForumMessages(std::string_view json) const
    {
        return contract.Read<std::vector<std::optional<ForumMessage>>>(json);
    }

    // Members in table order under their JSON names, absent values as null, computed members left out.
    template <LeanContractRecord T> std::string Serialize(const T& record) const { return contract.Write(record); }

private:
    AotLeanSerializationContext() = default;

    JsonContract contract{JsonUndeclared::Skip};
};

} // namespace nm
