/*
 * Builds the JSON tables for the start of a login by polling: one ties LoginResponse's Poll and
 * Login to their members, one ties the nested InternalPoll's Token and Endpoint to theirs. Each
 * table is a function-local static, so it is constructed once, on the first call, under the
 * language's thread-safe initialization, and every caller gets a reference to that same object.
 */
#include "Web/DTO/LoginResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<LoginResponse::InternalPoll>& LoginResponse::InternalPoll::JsonTable()
{
    static const JsonRecordTable<InternalPoll> table("LoginResponse.InternalPoll",
                                                     {
                                                         Field<&InternalPoll::Token>("Token"),
                                                         Field<&InternalPoll::Endpoint>("Endpoint"),
                                                     });
    return table;
}

const JsonRecordTable<LoginResponse>& LoginResponse::JsonTable()
{
    static const JsonRecordTable<LoginResponse> table("LoginResponse", {
                                                                           Field<&LoginResponse::Poll>("Poll"),
                                                                           Field<&LoginResponse::Login>("Login"),
                                                                       });
    return table;
}

} // namespace nm
