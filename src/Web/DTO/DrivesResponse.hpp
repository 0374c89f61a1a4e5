/*
 * Declares the drives answer with optional members, so an absent or null JSON value reads as
 * nothing; the tables are defined elsewhere.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nm {

template <class R> class JsonRecordTable;

// The cloud spaces that the drives API lists.
struct DrivesResponse {
    struct Drive {
        std::optional<std::string> Id;
        std::optional<std::string> Name;
        std::optional<std::string> DriveType;
        std::optional<std::string> DriveAlias;

        static const JsonRecordTable<Drive>& JsonTable();
    };

    // Optional elements let a null entry in the array read as nothing instead of failing.
    std::optional<std::vector<std::optional<Drive>>> Value;

    static const JsonRecordTable<DrivesResponse>& JsonTable();
};

} // namespace nm
