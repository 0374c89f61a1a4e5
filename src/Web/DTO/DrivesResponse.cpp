/*
 * Gives the drives answer and each drive their JSON tables, binding every member to the JSON name
 * under which the contracts read and write it.
 */
#include "Web/DTO/DrivesResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<DrivesResponse::Drive>& DrivesResponse::Drive::JsonTable()
{
    // The contract matches these names without regard to letter case, so a member "id" fills Id.
    static const JsonRecordTable<Drive> table("DrivesResponse.Drive", {
                                                                          Field<&Drive::Id>("Id"),
                                                                          Field<&Drive::Name>("Name"),
                                                                          Field<&Drive::DriveType>("DriveType"),
                                                                          Field<&Drive::DriveAlias>("DriveAlias"),
                                                                      });
    return table;
}

const JsonRecordTable<DrivesResponse>& DrivesResponse::JsonTable()
{
    // The elements of the Value array are read through Drive's table.
    static const JsonRecordTable<DrivesResponse> table("DrivesResponse", {Field<&DrivesResponse::Value>("Value")});
    return table;
}

} // namespace nm
