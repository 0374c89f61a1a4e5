/*
 * Builds a throwaway launcher folder holding copies of the launcher and the headless module, plus
 * an optional page and icon. It then drives the launcher through a named pipe, which it reads as
 * page input, and a JSON-lines file that the module appends events to. Start runs the process,
 * Send feeds lines until EndInput closes the pipe, and Ops, Posts, MessageTexts and the wait
 * methods re-read the event file on every call. WaitExit and Process dereference the process
 * without a check, so Start must run first.
 */
#include "LauncherRun.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nm::test {

namespace {
const char* Page = "<!DOCTYPE html><html><body>test page</body></html>";
}

LauncherRun::LauncherRun() : LauncherRun(Options{}) {}

// folder_ may use options_ and dir_ here only because the class declares both before it. Folder
// wins; otherwise an empty SubFolder picks the temporary folder itself, and a non-empty one picks
// that name below it.
LauncherRun::LauncherRun(Options options)
    : options_(std::move(options)), folder_(!options_.Folder.empty()     ? options_.Folder
                                            : options_.SubFolder.empty() ? dir_.Path()
                                                                         : dir_ / options_.SubFolder)
{
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(options_.Executable, folder_ / "NMLauncher");
    std::filesystem::copy_file(options_.Module, folder_ / "Photino.Native.so");
    if (options_.WithPage) WriteFile(folder_ / "wwwroot" / "index.html", Page);
    // The comma expression creates the assets folder before it yields the destination path, so the
    // copy has somewhere to land.
    if (options_.WithIcon)
        std::filesystem::copy_file(std::filesystem::path(NM_SOURCE_DIR) / "dev/wwwroot/assets/sonne-1-icon.ico",
                                   (std::filesystem::create_directories(folder_ / "wwwroot" / "assets"),
                                    folder_ / "wwwroot" / "assets" / "sonne-1-icon.ico"));
    // With an outside Folder, the pipe and the event file stay in the temporary folder, which is
    // the only tree Start hands over to User.
    const std::filesystem::path pageFiles = options_.Folder.empty() ? folder_ : dir_.Path();
    in_ = pageFiles / "page-in.fifo";
    out_ = pageFiles / "page-out.jsonl";
    if (mkfifo(in_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + in_.string());
    // Read and write, so opening never blocks and the module sees end of input only at EndInput.
    inFd_ = open(in_.c_str(), O_RDWR | O_CLOEXEC);
    if (inFd_ < 0) throw std::runtime_error("cannot open " + in_.string());
}

LauncherRun::~LauncherRun()
{
    // process_ is still null when Start never ran. EndInput resets the descriptor to -1, so
    // calling it a second time does nothing.
    if (process_) process_->Kill();
    EndInput();
}

void LauncherRun::Start(const std::vector<std::string>& args)
{
    ChildProcess::Options options;
    options.WorkingDirectory = folder_;
    options.Environment = options_.Environment;
    options.Environment["PHOTINO_HEADLESS_IN"] = in_.string();
    options.Environment["PHOTINO_HEADLESS_OUT"] = out_.string();
    options.Environment["PHOTINO_HEADLESS_DPI"] = std::to_string(options_.Dpi);
    if (!options_.User) {
        process_ = std::make_unique<ChildProcess>(folder_ / "NMLauncher", args, options);
        return;
    }
    // The module's output file is made here, so a folder the user may not write to works too.
    if (!std::filesystem::exists(out_)) WriteFile(out_, "");
    const auto id = static_cast<uid_t>(*options_.User);
    // Every path gets the same number as both user and group; lchown changes the links themselves,
    // not their targets.
    if (lchown(dir_.Path().c_str(), id, id) != 0) throw std::runtime_error("cannot hand over " + dir_.Path().string());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
        if (lchown(entry.path().c_str(), id, id) != 0)
            throw std::runtime_error("cannot hand over " + entry.path().string());
    const std::string user = std::to_string(id);
    // setpriv switches the real and effective user and group to that number and drops
    // supplementary groups; everything after "--" is the launcher's own command line.
    std::vector<std::string> wrapped{"--reuid=" + user, "--regid=" + user, "--clear-groups", "--",
                                     (folder_ / "NMLauncher").string()};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    process_ = std::make_unique<ChildProcess>("/usr/bin/setpriv", wrapped, options);
}

void LauncherRun::Send(const std::string& text)
{
    std::string line = text + "\n";
    std::string_view rest = line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The pipe is made non-blocking and stays that way. This side also holds it open for reading,
    // so a full pipe gives EAGAIN rather than a broken pipe, and the loop then waits in poll for
    // up to 100 ms at a time.
    int flags = fcntl(inFd_, F_GETFL);
    fcntl(inFd_, F_SETFL, flags | O_NONBLOCK);
    while (!rest.empty()) {
        ssize_t n = write(inFd_, rest.data(), rest.size());
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // The 30-second deadline counts from the start of the call and is checked only while no
        // byte goes through, so a reader that keeps taking bytes is never cut off.
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("writing the page input failed");
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the launcher does not read its page input");
        pollfd p{inFd_, POLLOUT, 0};
        poll(&p, 1, 100);
    }
}

void LauncherRun::EndInput()
{
    if (inFd_ >= 0) close(inFd_);
    inFd_ = -1;
}

std::vector<nlohmann::json> LauncherRun::Ops() const
{
    std::vector<nlohmann::json> ops;
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Parsing without exceptions turns a half-written line into a discarded value. Reading
        // stops there, leaving that line and any after it for a later call.
        auto op = nlohmann::json::parse(line, nullptr, false);
        if (op.is_discarded()) break; // a line still being written
        ops.push_back(std::move(op));
    }
    return ops;
}

std::vector<nlohmann::json> LauncherRun::Posts() const
{
    std::vector<nlohmann::json> posts;
    for (const auto& op : Ops())
        if (op.value("op", "") == "post") posts.push_back(nlohmann::json::parse(op.at("text").get<std::string>()));
    return posts;
}

std::vector<std::string> LauncherRun::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& post : Posts())
        if (post.at("MessageType") == "MESSAGE") texts.push_back(post.at("Message").get<std::string>());
    return texts;
}

bool LauncherRun::WaitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& condition,
                          std::chrono::milliseconds limit) const
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The condition runs before the deadline check, so even a zero limit gets one check.
        if (condition(Ops())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool LauncherRun::Created(const std::vector<nlohmann::json>& ops)
{
    for (const auto& op : ops)
        if (op.value("op", "") == "created") return true;
    return false;
}

bool LauncherRun::WaitForPosts(std::size_t count, std::chrono::milliseconds limit) const
{
    return WaitFor(
        [count](const std::vector<nlohmann::json>& ops) {
            std::size_t posts = 0;
            for (const auto& op : ops)
                posts += op.value("op", "") == "post";
            return posts >= count;
        },
        limit);
}

std::optional<int> LauncherRun::WaitExit(std::chrono::milliseconds limit)
{
    return process_->Wait(limit);
}

std::string LauncherRun::Log() const
{
    return ReadFile(folder_ / "log.txt");
}

nlohmann::json Message(const std::string& type, std::optional<int> value, std::optional<std::string> text)
{
    nlohmann::json m;
    m["MessageType"] = type;
    // Every key is always present. Message("LOGIN") gives MessageType "LOGIN" with Value,
    // NextValue and Message all null.
    m["Value"] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    m["NextValue"] = nullptr;
    m["Message"] = text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    return m;
}

} // namespace nm::test
