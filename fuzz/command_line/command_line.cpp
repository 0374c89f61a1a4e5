// The command line with response files. The input up to the first NUL holds the arguments, one per
// line; what follows is the response file that every argument starting with "@" names.
#include "FuzzFolder.hpp"
#include "Platform/CommandLine/CommandLine.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Created once per process in a fresh temporary folder of its own; every run truncates and
// rewrites this one file, so all "@" arguments of an input name the same contents.
const fs::path& ResponseFile()
{
    static const fs::path file = nm::fuzz::MakeFolder("nm-fuzz-cli") / "args.rsp";
    return file;
}

// Built on first call and kept for every later run: a root with one string option and one bool
// option, and an action that does nothing, so an invocation's only effects are its exit code and
// the text it writes.
const nm::cli::RootCommand& Command()
{
    static const nm::cli::RootCommand command = [] {
        nm::cli::RootCommand root("NMLauncher - Dein Einstieg in die alte Nebelmoor");
        root.Add(nm::cli::Option("--updated-from", "Vorherige Version", nm::cli::OptionKind::String));
        root.Add(nm::cli::Option("--no-self-update", "Kein Selbst-Update", nm::cli::OptionKind::Bool));
        root.SetAction([](const nm::cli::ParseResult&) {});
        return root;
    }();
    return command;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a NUL, split is npos: substr(0, npos) takes the whole input as lines and response
    // stays empty; for "a\0b" lines is "a" and response is "b".
    const std::size_t split = input.find('\0');
    const std::string_view lines = input.substr(0, split);
    const std::string_view response = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    std::ofstream(ResponseFile(), std::ios::binary | std::ios::trunc) << response;
    std::vector<std::string> args;
    std::istringstream in{std::string(lines)};
    // getline splits at '\n' and keeps any '\r'; a line starting with "@" is replaced whole by "@"
    // and the file's path, whatever followed the "@".
    for (std::string line; std::getline(in, line);)
        args.push_back(line.starts_with('@') ? "@" + ResponseFile().string() : line);

    std::ostringstream out, err;
    const int code = nm::cli::Invoke(Command(), args, "0.7.2.0", out, err);
    // Exit codes 0 and 1 are the accepted outcomes; any other code aborts, so the fuzzer records
    // the input.
    if (code != 0 && code != 1) std::abort();
    return 0;
}
