/*
 * Starts the DAV server by running davpeer.py in "serve" mode under python3, with each option
 * turned into command-line flags, then reads the port the script prints as the first line of its
 * standard output. The constructor either keeps that port or throws with the child's standard
 * error and Apache's error log, if the work folder has one. Origin builds on the kept port.
 * SetProperties runs the same script again in "proppatch" mode against Origin. AccessLog reads
 * access.log from the work folder handed to the server.
 */
#include "ApacheDavServer.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

namespace nm::test {

namespace {
// NM_FIXTURES_DIR comes from the build; both the serve and the proppatch runs use this one path.
const std::string script = std::string(NM_FIXTURES_DIR) + "/webdav/davpeer.py";
}

ApacheDavServer::ApacheDavServer(Options options) : options_(std::move(options))
{
    std::vector<std::string> args{
        script,    "serve",          "--work", work_.Path().string(),        "--root", options_.Space.string(),
        "--space", options_.SpaceId, "--port", std::to_string(options_.Port)};
    // An empty Token adds no --token flag, which the Options comment says lets any bearer token
    // pass.
    if (!options_.Token.empty()) args.insert(args.end(), {"--token", options_.Token});
    // A repeated flag per entry, e.g. Denied {"a", "b"} gives "--deny a --deny b".
    for (const auto& path : options_.Denied)
        args.insert(args.end(), {"--deny", path});
    for (const auto& path : options_.FailingGets)
        args.insert(args.end(), {"--fail-get", path});
    for (const auto& passed : options_.GetsFrom)
        args.insert(args.end(), {"--get-from", passed});
    if (options_.Front) args.insert(args.end(), {"--front", *options_.Front});
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", args);
    // Yields nothing when the script ends or 30 s pass before a first output line, which leads to
    // the throw below.
    if (auto port = process_->ReportedPort(std::chrono::seconds(30))) {
        port_ = *port;
        return;
    }
    // Apache reports a failure before its error log is open on standard error, which the script passes on.
    const std::filesystem::path errorLog = work_ / "error.log";
    throw std::runtime_error("Apache httpd did not start: " + process_->StdErr() +
                             (std::filesystem::exists(errorLog) ? ReadFile(errorLog) : std::string()));
}

std::string ApacheDavServer::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ApacheDavServer::SetProperties(const std::vector<std::string>& files, const std::optional<std::string>& name,
                                    const std::optional<std::string>& checksums) const
{
    // With an empty Token the literal "any" is still passed, since the server then accepts any
    // bearer token.
    std::vector<std::string> args{script,     "proppatch",
                                  "--origin", Origin(),
                                  "--space",  options_.SpaceId,
                                  "--token",  options_.Token.empty() ? "any" : options_.Token,
                                  "--root",   options_.Space.string()};
    if (name) args.insert(args.end(), {"--name", *name});
    if (checksums) args.insert(args.end(), {"--checksums", *checksums});
    // Files go last as positional arguments; with none, the header says every file of the space is
    // patched.
    args.insert(args.end(), files.begin(), files.end());
    ChildProcess patch("/usr/bin/python3", args);
    std::optional<int> exit = patch.Wait(std::chrono::seconds(120));
    // A nullopt exit (no end within 120 s) also compares unequal to 0, so a timeout throws too.
    if (exit != 0) throw std::runtime_error("PROPPATCH of the space failed: " + patch.StdErr());
}

std::vector<std::string> ApacheDavServer::AccessLog() const
{
    std::vector<std::string> lines;
    // Before the first request there may be no access.log; the result is then an empty list.
    std::istringstream log(std::filesystem::exists(work_ / "access.log") ? ReadFile(work_ / "access.log") : "");
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace nm::test
