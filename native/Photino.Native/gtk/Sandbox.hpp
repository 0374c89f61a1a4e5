#pragma once

namespace photino {

// WebKit's web-process sandbox needs user namespaces; where the system cannot create them, WebKit
// aborts the whole process. Switches the sandbox off there; call before the first page loads.
void ChooseWebProcessSandbox();

} // namespace photino
