#pragma once

#include "Platform/CommandLine/Option.hpp"

// The launcher's two command-line options. The command line is built by Program; the self-update
// reads the names to start the new launcher with them.
namespace nm::LauncherOptions {

const cli::Option& UpdatedFrom();
const cli::Option& NoSelfUpdate();

} // namespace nm::LauncherOptions
