/*
 * Picks a name to show for the user from the claims, and ties the claims' JSON names, such as sub
 * and preferred_username, to the record's fields in a table built once.
 */
#include "Web/DTO/UserInfoResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

std::optional<std::string> UserInfoResponse::UserName() const
{
    if (PreferredUsername) return PreferredUsername;
    if (Email) return Email;
    // Subject may be absent too, so the result is absent only when all three are.
    return Subject;
}

const JsonRecordTable<UserInfoResponse>& UserInfoResponse::JsonTable()
{
    using U = UserInfoResponse;
    static const JsonRecordTable<U> table("UserInfoResponse", {
                                                                  Field<&U::Subject>("sub"),
                                                                  Field<&U::PreferredUsername>("preferred_username"),
                                                                  Field<&U::Name>("name"),
                                                                  Field<&U::Email>("email"),
                                                              });
    return table;
}

} // namespace nm
