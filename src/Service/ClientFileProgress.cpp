/*
 * Sends the page FILECOUNT and CURRENTFILE messages, with one mutex guarding the count, the tally
 * of files not mirrored and the held paths. Paths handled before Count are queued, and Count sends
 * them right after FILECOUNT; every message goes out after the lock is released.
 */
#include "Service/ClientFileProgress.hpp"

#include "Web/PhotinoExtensions.hpp"

namespace nm {

namespace {
void SendCurrentFile(PhotinoWindow& window, const std::string& localPath)
{
    PhotinoExtensions::SendWebMessageAsync(
        window, PhotinoMessage(PhotinoMessage::PhotinoMessageType::CURRENTFILE, 1, localPath));
}
} // namespace

void ClientFileProgress::Count(std::int32_t files)
{
    PhotinoExtensions::SendWebMessageAsync(
        window_, PhotinoMessage(PhotinoMessage::PhotinoMessageType::FILECOUNT, files, std::nullopt));
    std::vector<std::string> held;
    {
        std::lock_guard lock(mutex_);
        counted_ = true;
        files_ = files;
        // Swapping the held paths out under the lock lets them be sent after it is released. A
        // FileHandled call that arrives now already sees counted_ and sends its own path.
        held.swap(held_);
    }
    for (const auto& localPath : held)
        SendCurrentFile(window_, localPath);
}

void ClientFileProgress::FileHandled(const std::filesystem::path& localPath, bool mirrored)
{
    {
        std::lock_guard lock(mutex_);
        if (!mirrored) ++notMirrored_;
        if (!counted_) {
            held_.push_back(localPath.string());
            return;
        }
    }
    SendCurrentFile(window_, localPath.string());
}

void ClientFileProgress::ReportNotMirrored()
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Nothing is sent when every handled file was mirrored.
        if (notMirrored_ == 0) return;
        text = "Nicht abgeglichen: " + std::to_string(notMirrored_) + " von " + std::to_string(files_) + " Dateien";
    }
    PhotinoExtensions::SendMessageText(window_, text);
}

} // namespace nm
