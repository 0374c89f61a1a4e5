/*
 * Gives the downloads list and each listed file their JSON tables, binding every member to the
 * JSON name under which the contracts read and write it.
 */
#include "Web/DTO/LauncherDownloadsResponse.hpp"

#include "Platform/Json/JsonRecord.hpp"

namespace nm {

const JsonRecordTable<LauncherDownloadsResponse::DownloadFile>& LauncherDownloadsResponse::DownloadFile::JsonTable()
{
    // ChooseLauncherArchive matches Name against the launcher pattern, and the update compares
    // Checksum with the digest of the download fetched from Url.
    static const JsonRecordTable<DownloadFile> table("LauncherDownloadsResponse.DownloadFile",
                                                     {
                                                         Field<&DownloadFile::Name>("Name"),
                                                         Field<&DownloadFile::Size>("Size"),
                                                         Field<&DownloadFile::Checksum>("Checksum"),
                                                         Field<&DownloadFile::Url>("Url"),
                                                     });
    return table;
}

const JsonRecordTable<LauncherDownloadsResponse>& LauncherDownloadsResponse::JsonTable()
{
    // Algorithm names the digest used for every file's Checksum; Files holds the entries, each
    // possibly null.
    static const JsonRecordTable<LauncherDownloadsResponse> table(
        "LauncherDownloadsResponse", {
                                         Field<&LauncherDownloadsResponse::Algorithm>("Algorithm"),
                                         Field<&LauncherDownloadsResponse::Files>("Files"),
                                     });
    return table;
}

} // namespace nm
