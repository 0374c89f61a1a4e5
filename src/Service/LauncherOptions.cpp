/*
 * Each option is a function-local static built on its first call and returned by reference, so
 * every caller shares one object and its name; UpdatedFrom takes a text, NoSelfUpdate a boolean.
 */
#include "Service/LauncherOptions.hpp"

namespace nm::LauncherOptions {

const cli::Option& UpdatedFrom()
{
    static const cli::Option option(
        "--updated-from", "Die vorherige Version des Launchers, welche diese hier durch ein Update gestartet hat",
        cli::OptionKind::String);
    return option;
}

const cli::Option& NoSelfUpdate()
{
    static const cli::Option option("--no-self-update",
                                    "Aktiviert oder deaktiviert die Funktion, dass der Launcher sich selbst updated",
                                    cli::OptionKind::Bool);
    return option;
}

} // namespace nm::LauncherOptions
