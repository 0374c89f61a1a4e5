/*
 * Gives OpenIdConfiguration its JSON table, tying each field to the discovery document's
 * snake_case member name, such as TokenEndpoint to token_endpoint. The table is a function-local
 * static built once on the first call and then shared by reference. Both list fields read into
 * vectors whose elements may each be absent.
 */
#include "Web/DTO/OpenIdConfiguration.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<OpenIdConfiguration>& OpenIdConfiguration::JsonTable()
{
    using C = OpenIdConfiguration;
    static const JsonRecordTable<C> table(
        "OpenIdConfiguration", {
                                   Field<&C::Issuer>("issuer"),
                                   Field<&C::AuthorizationEndpoint>("authorization_endpoint"),
                                   Field<&C::TokenEndpoint>("token_endpoint"),
                                   Field<&C::UserInfoEndpoint>("userinfo_endpoint"),
                                   Field<&C::RevocationEndpoint>("revocation_endpoint"),
                                   Field<&C::EndSessionEndpoint>("end_session_endpoint"),
                                   Field<&C::ScopesSupported>("scopes_supported"),
                                   Field<&C::CodeChallengeMethodsSupported>("code_challenge_methods_supported"),
                               });
    return table;
}

} // namespace nm
