#pragma once

#include <string>

namespace nm::test {

// Page messages the tests send, and launcher texts that several tests wait for.
inline const std::string Login = R"({"MessageType":"LOGIN"})";
inline const std::string LoginFlow = "Starte Login Flow";
inline const std::string SyncStart = "Frage Daten bei der Cloud an";
inline const std::string SyncDone = "Dateiabgleich abgeschlossen";

} // namespace nm::test
