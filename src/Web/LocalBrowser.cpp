/*
 * Starts the system's opener for an address and turns the outcome into a text for the player and a
 * flag. The one-argument form passes the running system to the other form.
 */
#include "Web/LocalBrowser.hpp"

#include "Platform/Process/StartedProcess.hpp"

namespace nm {

std::pair<std::optional<std::string>, bool> LocalBrowser::OpenBrowser(const std::string& url)
{
    return OpenBrowser(url, CurrentOperatingSystem);
}

std::pair<std::optional<std::string>, bool> LocalBrowser::OpenBrowser(const std::string& url, OperatingSystem system)
{
    try {
        switch (system) {
        case OperatingSystem::Windows:
            // The shell opens the address with the program registered for its scheme.
            StartProgram(url, {});
            return {std::nullopt, true};
        case OperatingSystem::Linux:
            StartProgram("xdg-open", {url});
            return {std::nullopt, true};
        case OperatingSystem::MacOS:
            StartProgram("open", {url});
            return {std::nullopt, true};
        case OperatingSystem::Other:
            break;
        }
    } catch (...) {
        // Any exception from StartProgram, of whatever type, gives the false flag.
        return {"Fehler beim Öffnen des Browsers zur URL '" + url + "'; bitte manuell aufrufen.", false};
    }
    // Reached only for Other, where nothing is started: the flag stays true because nothing
    // failed, and the text asks the player to open the address by hand.
    return {"Betriebssystem nicht erkannt. Bitte die URL '$" + url + "' manuell aufrufen", true};
}

} // namespace nm
