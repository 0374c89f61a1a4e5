/*
 * Ties the three PascalCase members that end a login by polling (Server, LoginName, AppPassword)
 * to PollResponse's fields; the static table is built on the first call and returned by reference
 * after.
 */
#include "Web/DTO/PollResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<PollResponse>& PollResponse::JsonTable()
{
    static const JsonRecordTable<PollResponse> table("PollResponse",
                                                     {
                                                         Field<&PollResponse::Server>("Server"),
                                                         Field<&PollResponse::LoginName>("LoginName"),
                                                         Field<&PollResponse::AppPassword>("AppPassword"),
                                                     });
    return table;
}

} // namespace nm
