// START with a code that names no server, through the real launcher and the headless window module.
#include "LauncherRun.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using nm::test::LauncherRun;
using ::testing::ElementsAre;

TEST(StartCode, AnUnknownCodeIsReportedWithItsValueAndStartsNothing)
{
    LauncherRun run;
    run.Start();
    run.Send(R"({"MessageType":"START","Value":3})");
    run.Send(R"({"MessageType":"START"})");
    run.Send(R"({"MessageType":"START","Value":-1})");
    ASSERT_TRUE(run.WaitFor([&](const auto&) { return run.MessageTexts().size() >= 3; }));
    // Each message runs as a flow of its own, so the texts may arrive in any order.
    auto texts = run.MessageTexts();
    std::sort(texts.begin(), texts.end());
    EXPECT_THAT(texts,
                ElementsAre("Unbekannter Startcode ''. Bitte melden!", "Unbekannter Startcode '-1'. Bitte melden!",
                            "Unbekannter Startcode '3'. Bitte melden!"));
    EXPECT_FALSE(std::filesystem::exists(run / "Nebelmoor")) << "no download, no folder";
    run.Send(R"({"MessageType":"EXIT"})");
    EXPECT_EQ(run.WaitExit(30s), 0);
}

} // namespace
