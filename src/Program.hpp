#pragma once

#include "Platform/CommandLine/CommandLine.hpp"

#include <cstdint>
#include <filesystem>

namespace nm {
class PhotinoWindow;
}

// Where the launcher starts and where its one window lives.
namespace nm::Program {

// The folder of the running executable.
const std::filesystem::path& BaseDirectory();

const cli::Option& UpdatedFromOption();
const cli::Option& NoSelfUpdateOption();

// Parses the command line and runs the launcher; the result is the process exit code.
int Main(int argc, char** argv);

// The command's action: returns when the window has closed.
void OpenLauncher(const cli::ParseResult& parseResult);

// Sizes the window for its screen's DPI (96 = 100 %).
PhotinoWindow& SetDpiAwareSize(PhotinoWindow& window, int32_t width, int32_t height);

} // namespace nm::Program
