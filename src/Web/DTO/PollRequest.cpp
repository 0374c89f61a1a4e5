/*
 * Ties Token to the JSON member "token", flagged required; the table is built once on first call.
 */
#include "Web/DTO/PollRequest.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<PollRequest>& PollRequest::JsonTable()
{
    static const JsonRecordTable<PollRequest> table("PollRequest",
                                                    {Field<&PollRequest::Token>("token", /*required=*/true)});
    return table;
}

} // namespace nm
