/*
 * Gives the launcher settings their default relative folders and lists their two JSON keys in a
 * table built once on first use.
 */
#include "Service/Model/LauncherConfig.hpp"

#include "Platform/Json/JsonRecord.hpp"

#include <filesystem>

namespace nm {

LauncherConfig::LauncherConfig()
    : ClassicUOLauncherPath((std::filesystem::path(".") / "Nebelmoor").string()),
      UltimaOnlinePath((std::filesystem::path(".") / "Nebelmoor" / "client").string())
{
}

const JsonRecordTable<LauncherConfig>& LauncherConfig::JsonTable()
{
    // The JSON keys are spelled exactly like the members, so "config.json" uses the member names.
    static const JsonRecordTable<LauncherConfig> table(
        "LauncherConfig", {
                              Field<&LauncherConfig::ClassicUOLauncherPath>("ClassicUOLauncherPath"),
                              Field<&LauncherConfig::UltimaOnlinePath>("UltimaOnlinePath"),
                          });
    return table;
}

} // namespace nm
