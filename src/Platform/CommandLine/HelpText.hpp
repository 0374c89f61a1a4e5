#pragma once

#include <ostream>

namespace nm::cli {

class RootCommand;

// Description, usage line and every option (help and version included) with its description.
void WriteHelp(const RootCommand& command, std::ostream& out);

} // namespace nm::cli
