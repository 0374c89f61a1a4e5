/*
 * Gives TokenResponse one JSON table that holds both the success members (access_token through
 * scope) and the error members (error, error_description), so either form of the token endpoint's
 * answer reads into the same record. The table is built once, on the first call, and shared by
 * reference.
 */
#include "Web/DTO/TokenResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<TokenResponse>& TokenResponse::JsonTable()
{
    using T = TokenResponse;
    static const JsonRecordTable<T> table("TokenResponse", {
                                                               Field<&T::AccessToken>("access_token"),
                                                               Field<&T::TokenType>("token_type"),
                                                               Field<&T::ExpiresIn>("expires_in"),
                                                               Field<&T::RefreshToken>("refresh_token"),
                                                               Field<&T::IdToken>("id_token"),
                                                               Field<&T::Scope>("scope"),
                                                               Field<&T::Error>("error"),
                                                               Field<&T::ErrorDescription>("error_description"),
                                                           });
    return table;
}

} // namespace nm
