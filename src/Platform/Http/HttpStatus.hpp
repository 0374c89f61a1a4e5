#pragma once

#include <string>

namespace nm {

// The name of a status code as .NET's HttpStatusCode spells it ("OK", "BadRequest",
// "ServiceUnavailable"); the decimal number for a code without a name.
std::string HttpStatusName(int statusCode);

// The standard reason phrase of a status code ("Not Found" for 404); empty for a code without one.
std::string HttpStandardReasonPhrase(int statusCode);

} // namespace nm
