// The tests' stand-in servers asked for a port that is taken: the failure names the port and why.
#include "ApacheDavServer.hpp"
#include "LocalHttpServer.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace nm {
namespace {

struct TakenPortCase {
    std::string Title;
    std::function<void(int port)> Start;
};

class TakenPort : public testing::TestWithParam<TakenPortCase> {};

TEST_P(TakenPort, FailsNamingThePortAndTheReason)
{
    test::LocalHttpServer holder;
    const std::string expected =
        "cannot listen on 127.0.0.1:" + std::to_string(holder.Port()) + ": Address already in use";
    EXPECT_THAT([&] { GetParam().Start(holder.Port()); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(expected)));
}

INSTANTIATE_TEST_SUITE_P(Servers, TakenPort,
                         testing::Values(TakenPortCase{"LocalHttpServer",
                                                       [](int port) { test::LocalHttpServer({}, port); }},
                                         TakenPortCase{"ApacheDavServer",
                                                       [](int port) {
                                                           test::TempDir space;
                                                           test::ApacheDavServer({.Space = space.Path(), .Port = port});
                                                       }}),
                         [](const auto& info) { return info.param.Title; });

} // namespace
} // namespace nm
