#pragma once

#include <optional>
#include <string>

namespace nm {

template <class R> class JsonRecordTable;

// The launcher's own settings, stored in "config.json". Relative paths count from the executable's
// folder and are kept in their relative form.
struct LauncherConfig {
    // "." joined with "Nebelmoor", and "." joined with "Nebelmoor" and "client", by the platform's
    // separator.
    LauncherConfig();

    std::optional<std::string> ClassicUOLauncherPath;
    std::optional<std::string> UltimaOnlinePath;

    static const JsonRecordTable<LauncherConfig>& JsonTable();
};

} // namespace nm
