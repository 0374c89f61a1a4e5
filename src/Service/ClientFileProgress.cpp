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
        held.swap(held_);
    }
    for (const auto& localPath : held)
        SendCurrentFile(window_, localPath);
}

void ClientFileProgress::FileHandled(const std::filesystem::path& localPath)
{
    {
        std::lock_guard lock(mutex_);
        if (!counted_) {
            held_.push_back(localPath.string());
            return;
        }
    }
    SendCurrentFile(window_, localPath.string());
}

} // namespace nm
