#pragma once

// A real PhotinoWindow over the headless module, its message loop on a thread of its own, for tests
// that run services in-process. Header only: the test executables that include it link the window
// layer themselves.
#include "Platform/Window/PhotinoWindow.hpp"
#include "TempDir.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nm::test {

class HeadlessWindow {
public:
    HeadlessWindow() : window_(NM_HEADLESS_MODULE)
    {
        WriteFile(dir_ / "index.html", "<html></html>");
        // The module reads its files from the environment when the native window is created.
        setenv("PHOTINO_HEADLESS_OUT", out_.c_str(), 1);
        unsetenv("PHOTINO_HEADLESS_IN");
        window_.SetTitle("test").Load(dir_ / "index.html");
        window_.WindowCreated += [this](PhotinoWindow&) {
            std::lock_guard lock(mutex_);
            created_ = true;
            changed_.notify_all();
        };
        loop_ = std::thread([this] {
            window_.WaitForClose();
            std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return created_ || closed_; }) || !created_)
            throw std::runtime_error("the headless window was not created");
    }

    ~HeadlessWindow()
    {
        window_.Close();
        loop_.join();
    }

    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    PhotinoWindow& Window() { return window_; }
    PhotinoWindow* operator->() { return &window_; }

    // True once the message loop has returned, waiting at most the limit for it.
    bool WaitClosed(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return closed_; });
    }

    // Every event so far, in order. Posts reach the window's thread asynchronously, so the thread's
    // queue is drained first.
    std::vector<nlohmann::json> Ops()
    {
        window_.Invoke([] {});
        std::vector<nlohmann::json> ops;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ops.push_back(nlohmann::json::parse(line));
        return ops;
    }

    // The "Message" of every MESSAGE posted to the page, in order.
    std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        for (const auto& op : Ops()) {
            if (op.value("op", "") != "post") continue;
            auto post = nlohmann::json::parse(op.at("text").get<std::string>());
            if (post.at("MessageType") == "MESSAGE") texts.push_back(post.at("Message").get<std::string>());
        }
        return texts;
    }

    bool CloseRequested()
    {
        for (const auto& op : Ops())
            if (op.value("op", "") == "close") return true;
        return false;
    }

private:
    TempDir dir_;
    std::filesystem::path out_ = dir_ / "window.jsonl";
    PhotinoWindow window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool created_ = false;
    bool closed_ = false;
    std::thread loop_;
};

} // namespace nm::test
