/*
 * Drives PhotinoWindow on a headless module that records each window operation as one JSON line in
 * the file named by PHOTINO_HEADLESS_OUT. The module takes page messages line by line from
 * PHOTINO_HEADLESS_IN and its screen DPI from PHOTINO_HEADLESS_DPI. Each test configures a window,
 * hooks handlers to its events, runs the loop through RunBounded, then compares handler calls with
 * the recorded operations. The tests cover event order, the thread that handlers and Invoke run
 * on, and calls from workers. They also cover calls before creation and after close, cancelled
 * closing, and input from files and FIFOs.
 */
#include "Platform/Window/PhotinoWindow.hpp"

#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace nm {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A page and an icon in a temporary folder, the headless module's files, and a watchdog that closes
// a window that does not close by itself in time.
class PhotinoWindowTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path page = dir / "wwwroot" / "index.html";
    std::filesystem::path icon = dir / "wwwroot" / "assets" / "icon.ico";
    // Where the module writes its records; Events reads them back after the run.
    std::filesystem::path out = dir / "out.jsonl";
    // Input for page messages; Input writes it as a file, or a test makes it a FIFO.
    std::filesystem::path in = dir / "in.txt";

    void SetUp() override
    {
        test::WriteFile(page, "<html></html>");
        test::WriteFile(icon, "ico");
        // Set with overwrite so each test records into its own folder's file; the input and DPI
        // variables are cleared so a value from an earlier test does not carry over.
        setenv("PHOTINO_HEADLESS_OUT", out.c_str(), 1);
        unsetenv("PHOTINO_HEADLESS_IN");
        unsetenv("PHOTINO_HEADLESS_DPI");
    }

    void Input(const std::string& lines)
    {
        test::WriteFile(in, lines);
        setenv("PHOTINO_HEADLESS_IN", in.c_str(), 1);
    }

    // NM_HEADLESS_MODULE is a macro, so the module path is fixed when the test is built.
    static std::unique_ptr<PhotinoWindow> NewWindow() { return std::make_unique<PhotinoWindow>(NM_HEADLESS_MODULE); }

    PhotinoWindow& Configure(PhotinoWindow& window)
    {
        // Setters return the window so they chain; the 1024 by 800 size set here is what later
        // checks compare against.
        return window.SetTitle("Nebelmoor Launcher")
            .SetIconFile(icon)
            .SetUseOsDefaultSize(false)
            .SetSize(1024, 800)
            .SetUseOsDefaultLocation(false)
            .Center()
            .SetChromeless(true)
            .SetResizable(false)
            .Load(page);
    }

    // Runs the loop; fails the test (after closing the window) when it does not end within the limit.
    static void RunBounded(PhotinoWindow& window, std::chrono::seconds limit = 20s)
    {
        std::atomic<bool> fired = false;
        // The watchdog waits on a condition that is never true, so it wakes only on the time limit
        // or a stop request; its mutex and condition variable are local because nothing else
        // notifies them.
        std::jthread watchdog([&](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // wait_for returns the predicate's value, always false, so stop_requested tells a stop
            // from a timeout; on timeout the window is closed so that WaitForClose can return.
            if (!cv.wait_for(lock, stop, limit, [] { return false; }) && !stop.stop_requested()) {
                fired = true;
                window.Close();
            }
        });
        window.WaitForClose();
        // Joined before fired is read, so a late timeout cannot race the check or outlive window.
        watchdog.request_stop();
        watchdog.join();
        EXPECT_FALSE(fired) << "the window did not close in time";
    }

    std::vector<json> Events() const
    {
        std::vector<json> events;
        // No file means nothing was recorded, as when loading fails.
        if (!std::filesystem::exists(out)) return events;
        std::istringstream lines(test::ReadFile(out));
        // Each line is one JSON object; a line that does not parse throws out of the test.
        for (std::string line; std::getline(lines, line);)
            events.push_back(json::parse(line));
        return events;
    }

    std::vector<std::string> Ops() const
    {
        std::vector<std::string> ops;
        for (const auto& e : Events())
            ops.push_back(e["op"]);
        return ops;
    }
};

TEST_F(PhotinoWindowTest, StartSettingsCreatedEventAndPageMessagesArriveInOrder)
{
    // A 3 MiB line must still arrive as one message between first and last, reported as long.
    std::string longLine(3 * 1024 * 1024, 'x');
    Input("first\n" + longLine + "\nlast\n");
    setenv("PHOTINO_HEADLESS_DPI", "120", 1);
    auto window = NewWindow();
    Configure(*window);
    // Before the native window exists, Size gives the configured size and ScreenDpi gives 96; the
    // DPI from the environment shows only inside WindowCreated.
    EXPECT_EQ(window->Size(), (WindowSize{1024, 800}));
    EXPECT_EQ(window->ScreenDpi(), 96);

    std::vector<std::string> seen;
    std::thread::id windowThread;
    window->WindowCreated += [&](PhotinoWindow& w) {
        seen.push_back("created");
        windowThread = std::this_thread::get_id();
        EXPECT_EQ(w.ScreenDpi(), 120);
        EXPECT_EQ(w.Size(), (WindowSize{1024, 800}));
        // This resize is recorded after the position and is what Size reports after the run.
        w.SetSize(1280, 1000);
    };
    window->WebMessageReceived += [&](PhotinoWindow& w, const std::string& text) {
        // Messages arrive on the same thread that ran WindowCreated.
        EXPECT_EQ(std::this_thread::get_id(), windowThread);
        seen.push_back(text.size() > 100 ? "long" : text);
        if (text == "last") w.Close();
    };
    RunBounded(*window);

    EXPECT_THAT(seen, ::testing::ElementsAre("created", "first", "long", "last"));
    EXPECT_EQ(window->Size(), (WindowSize{1280, 1000}));
    auto events = Events();
    // Center is recorded as the position event at x and y of 100; size appears only because the
    // handler changed it.
    ASSERT_THAT(Ops(), ::testing::ElementsAre("created", "position", "size", "close"));
    EXPECT_EQ(events[1], (json{{"op", "position"}, {"x", 100}, {"y", 100}}));
    EXPECT_EQ(events[2], (json{{"op", "size"}, {"width", 1280}, {"height", 1000}}));
}

TEST_F(PhotinoWindowTest, SchemeHandlerAnswerIsRecorded)
{
    auto window = NewWindow();
    Configure(*window);
    std::string askedUrl;
    // The handler gets the URL and sets the content type through its reference parameter; the
    // returned body is recorded byte for byte, line breaks and multi-byte text included.
    window->RegisterCustomSchemeHandler("app", [&](const std::string& url, std::string& contentType) {
        askedUrl = url;
        contentType = "text/javascript";
        return std::string("\r\n(() =>{ alert(`\xF0\x9F\x8E\x89 hi`); })();");
    });
    window->WindowCreated += [](PhotinoWindow& w) { w.Close(); };
    RunBounded(*window);

    EXPECT_EQ(askedUrl, "app://localhost/probe.js");
    auto events = Events();
    ASSERT_THAT(Ops(), ::testing::ElementsAre("created", "position", "scheme", "close"));
    EXPECT_EQ(events[2]["url"], "app://localhost/probe.js");
    EXPECT_EQ(events[2]["contentType"], "text/javascript");
    EXPECT_EQ(events[2]["body"], "\r\n(() =>{ alert(`\xF0\x9F\x8E\x89 hi`); })();");
}

TEST_F(PhotinoWindowTest, PostingNeedsTheNativeWindow)
{
    auto window = NewWindow();
    Configure(*window);
    // Sending before the window is created throws, while after close the same call is dropped
    // without an error.
    EXPECT_THROW(window->SendWebMessage("too early"), std::logic_error);
    window->WindowCreated += [](PhotinoWindow& w) {
        w.SendWebMessage("{\"MessageType\": \"MESSAGE\",\n  \"Message\": \"\xC3\xA4\"}");
        w.Close();
    };
    RunBounded(*window);
    EXPECT_NO_THROW(window->SendWebMessage("too late"));

    auto events = Events();
    ASSERT_THAT(Ops(), ::testing::ElementsAre("created", "position", "post", "close"));
    EXPECT_EQ(events[2]["text"], "{\"MessageType\": \"MESSAGE\",\n  \"Message\": \"\xC3\xA4\"}");
}

TEST_F(PhotinoWindowTest, OperationsAfterCloseAreHarmless)
{
    auto window = NewWindow();
    Configure(*window);
    window->WindowCreated += [](PhotinoWindow& w) {
        w.SetLocation({5, 6});
        w.Close();
    };
    RunBounded(*window);
    // Events from the run itself; nothing done after close may add to them.
    auto before = Events().size();

    // After close these calls neither record events nor change stored values: Size stays 1024 by
    // 800 and Location keeps the 5,6 set before closing.
    window->SetSize(1, 1).SetLocation({7, 8}).SetTopmost(true);
    window->SendNotification("t", "x");
    window->ShowMessage("t", "x");
    window->Close();
    // Invoke reports false and does not run the function.
    EXPECT_FALSE(window->Invoke([] { FAIL() << "ran after close"; }));
    EXPECT_EQ(window->Size(), (WindowSize{1024, 800}));
    EXPECT_EQ(window->Location(), (WindowPoint{5, 6}));
    EXPECT_FALSE(window->Topmost());
    EXPECT_EQ(Events().size(), before);
}

TEST_F(PhotinoWindowTest, MissingFilesAreRefused)
{
    auto window = NewWindow();
    // A missing icon is refused at once, but a missing page only when the loop starts, and then
    // before anything is recorded.
    EXPECT_THROW(window->SetIconFile(dir / "nowhere.ico"), std::invalid_argument);
    window->SetIconFile(icon).Load(dir / "wwwroot" / "missing.html");
    EXPECT_THROW(window->WaitForClose(), std::runtime_error);
    EXPECT_TRUE(Events().empty());
}

TEST_F(PhotinoWindowTest, ModuleThatCannotBeLoadedIsNamed)
{
    try {
        PhotinoWindow window(dir / "Photino.Native.so");
        FAIL() << "loaded a module that does not exist";
    } catch (const std::runtime_error& e) {
        // The message must contain the module's path.
        EXPECT_THAT(e.what(), ::testing::HasSubstr((dir / "Photino.Native.so").string()));
    }
}

// The operations a flow makes from its own thread while the window runs.
TEST_F(PhotinoWindowTest, OperationsFromAWorkerReachTheWindowThread)
{
    auto window = NewWindow();
    Configure(*window);
    std::vector<WindowPoint> moves;
    std::thread::id windowThread;
    std::jthread worker;
    window->WindowLocationChanged += [&](PhotinoWindow&, WindowPoint p) { moves.push_back(p); };
    window->WindowCreated += [&](PhotinoWindow& w) {
        windowThread = std::this_thread::get_id();
        worker = std::jthread([&w, &windowThread] {
            // Setters called from the worker return only after taking effect, so Location and
            // Topmost read back the new values at once.
            w.SetLocation({10, 20});
            EXPECT_EQ(w.Location(), (WindowPoint{10, 20}));
            // Recorded again, yet moves ends with one point: neither the centring nor this repeat
            // fires WindowLocationChanged.
            w.SetLocation({10, 20});
            w.SetTopmost(true);
            EXPECT_TRUE(w.Topmost());
            w.SetTopmost(false);
            w.SendNotification("Nebelmoor Launcher", "Logge aus");
            w.ShowMessage("Crash!", "Die Anwendung ist leider angest\xC3\xBCrzt.");
            std::thread::id ranOn;
            EXPECT_TRUE(w.Invoke([&] { ranOn = std::this_thread::get_id(); }));
            EXPECT_EQ(ranOn, windowThread);
            // An exception thrown in the invoked function comes back to the caller.
            EXPECT_THROW(w.Invoke([] { throw std::runtime_error("inside"); }), std::runtime_error);
            w.Close();
        });
    };
    RunBounded(*window);
    // Joined before the checks so that the worker's own expectations have run.
    worker.join();

    EXPECT_THAT(moves, ::testing::ElementsAre(WindowPoint{10, 20}));
    auto events = Events();
    // The three positions are the centring and the two SetLocation calls; ShowMessage is recorded
    // as message.
    ASSERT_THAT(Ops(), ::testing::ElementsAre("created", "position", "position", "position", "topmost", "topmost",
                                              "notification", "message", "close"));
    EXPECT_EQ(events[4]["value"], true);
    EXPECT_EQ(events[5]["value"], false);
    EXPECT_EQ(events[6], (json{{"op", "notification"}, {"title", "Nebelmoor Launcher"}, {"text", "Logge aus"}}));
    EXPECT_EQ(events[7]["title"], "Crash!");
}

TEST_F(PhotinoWindowTest, ClosingHandlerMayCancel)
{
    auto window = NewWindow();
    Configure(*window);
    int closings = 0;
    // The first close request is cancelled and the second goes through; only one close is
    // recorded.
    window->WindowClosing += [&](PhotinoWindow&, bool& cancel) { cancel = ++closings == 1; };
    window->WindowCreated += [](PhotinoWindow& w) {
        w.Close();
        w.Close();
    };
    RunBounded(*window);
    EXPECT_EQ(closings, 2);
    EXPECT_THAT(Ops(), ::testing::ElementsAre("created", "position", "close"));
}

// The crash path: a message box on one worker while another closes the window; neither may hang.
TEST_F(PhotinoWindowTest, CloseWhileMessageBoxesWaitDoesNotHang)
{
    auto window = NewWindow();
    Configure(*window);
    std::vector<std::jthread> workers;
    // The closing handler calls back into the window while workers wait on message boxes.
    window->WindowClosing += [](PhotinoWindow& w, bool&) { w.SetSize(1, 2); };
    window->WindowCreated += [&](PhotinoWindow& w) {
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&w, i] {
                // Worker 2 closes at once while every worker keeps showing messages and reading
                // Size; each call must return after the window is gone.
                if (i == 2) w.Close();
                for (int k = 0; k < 50; ++k) {
                    w.ShowMessage("Crash!", "x");
                    (void)w.Size();
                }
            });
    };
    RunBounded(*window);
    for (auto& t : workers)
        t.join();
    // Whatever ran in between, close is the last record.
    EXPECT_EQ(Ops().back(), "close");
}

TEST_F(PhotinoWindowTest, MessagesFromAFifoWhoseWriterComesLate)
{
    // The FIFO has no writer until the thread below opens it after 200 ms, so no input is there
    // when the window starts.
    ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
    setenv("PHOTINO_HEADLESS_IN", in.c_str(), 1);
    auto window = NewWindow();
    Configure(*window);
    std::vector<std::string> seen;
    window->WebMessageReceived += [&](PhotinoWindow& w, const std::string& text) {
        seen.push_back(text);
        if (text == "EXIT") w.Close();
    };
    std::jthread writer([&] {
        std::this_thread::sleep_for(200ms);
        std::ofstream fifo(in);
        fifo << "READY\n" << std::flush;
        std::this_thread::sleep_for(100ms);
        // The last message has no line feed; it must still arrive once the stream is closed at the
        // end of the thread.
        fifo << "EXIT";
    });
    RunBounded(*window);
    EXPECT_THAT(seen, ::testing::ElementsAre("READY", "EXIT"));
}

TEST_F(PhotinoWindowTest, WindowStaysAfterInputEndsUntilClosed)
{
    // Empty input: its end alone must not close the window; the closer thread does so after 200
    // ms.
    Input("");
    auto window = NewWindow();
    Configure(*window);
    std::jthread closer;
    window->WindowCreated += [&](PhotinoWindow& w) {
        closer = std::jthread([&w] {
            std::this_thread::sleep_for(200ms);
            w.Close();
        });
    };
    RunBounded(*window);
    EXPECT_THAT(Ops(), ::testing::ElementsAre("created", "position", "close"));
}

} // namespace
} // namespace nm
