#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nm {

template <class R> class JsonRecordTable;

// The launcher archives that the world's web site publishes.
struct LauncherDownloadsResponse {
    struct DownloadFile {
        std::optional<std::string> Name;
        std::int64_t Size = 0;
        std::optional<std::string> Checksum;
        std::optional<std::string> Url;

        static const JsonRecordTable<DownloadFile>& JsonTable();
    };

    // The checksum algorithm of every file's Checksum.
    std::optional<std::string> Algorithm;
    std::optional<std::vector<std::optional<DownloadFile>>> Files;

    static const JsonRecordTable<LauncherDownloadsResponse>& JsonTable();
};

} // namespace nm
