// Two runs of the end-to-end tests that use the fixed loopback ports, on one machine at once (two
// checkouts, or two presets): they wait for each other through the machine-wide lock and both pass.
#include "ChildProcess.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A test that holds the web site's port for a few seconds.
constexpr const char* PortHoldingTest = "SelfUpdate.TwoLoginsAtOnceRunOneSelfUpdate";

TEST(TwoRuns, OfAPortHoldingTestWaitForEachOtherAndBothPass)
{
    std::vector<std::unique_ptr<nm::test::ChildProcess>> runs;
    for (int i = 0; i < 2; ++i)
        runs.push_back(std::make_unique<nm::test::ChildProcess>(
            NM_E2E_NET_TESTS, std::vector<std::string>{std::string("--gtest_filter=") + PortHoldingTest}));
    int waited = 0;
    for (auto& run : runs) {
        EXPECT_EQ(run->Wait(240s), 0) << run->StdOut() << run->StdErr();
        waited += run->StdOut().find("Waiting for /tmp/nmlauncher-loopback-ports.lock") != std::string::npos;
        EXPECT_THAT(run->StdOut(), ::testing::HasSubstr("[  PASSED  ] 1 test."));
    }
    EXPECT_GE(waited, 1) << "the two runs did not overlap";
}

} // namespace
