// Listings the launcher refuses: answers that never end or grow past the multistatus reader's limits
// end the mirror with a page text, hold little memory on the way, and the service goes on.
#include "HeadlessWindow.hpp"
#include "LocalHttpServer.hpp"
#include "NextcloudServiceTestAccess.hpp"
#include "PageTexts.hpp"
#include "Service/NextcloudService.hpp"
#include "TempDir.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace nm {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const std::string SpaceId = "space-7";
const std::string World = "/dav/spaces/" + SpaceId + "/Nebelmoor";
const std::string DrivesPath = "/graph/v1.0/me/drives";
const std::string DrivesQuery = "$filter=driveType%20eq%20%27project%27";
const std::string ClientDrive = R"({"value":[{"id":")" + SpaceId + R"(","name":"+client"}]})";
const std::string Multistatus = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)";
const std::string WorldEntry = "<d:response><d:href>" + World +
                               "/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
                               "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";

// Far above what a refused listing holds, also under AddressSanitizer, whose quarantine keeps up to
// 256 MiB of freed memory; far below what the stream would take as a tree or as listed items.
constexpr long RssGrowthLimitKib = 768 * 1024;

long PeakRssKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentRssKib()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct EndlessListing {
    std::string Name;
    // The answer's start, then its tail over and over.
    std::string Head;
    std::string Tail;
    // How the page text ends, after the address.
    std::string Reason;
};

void PrintTo(const EndlessListing& listing, std::ostream* os)
{
    *os << listing.Name;
}

class ListingLimitTest : public ::testing::TestWithParam<EndlessListing> {
protected:
    std::unique_ptr<test::LocalHttpServer> cloud;
    test::TempDir base;
    test::HeadlessWindow window;
};

TEST_P(ListingLimitTest, EndsTheMirrorWithAPageTextAndHoldsLittleOnTheWay)
{
    cloud = std::make_unique<test::LocalHttpServer>(std::vector<test::HttpRoute>{
        {.Path = DrivesPath, .Query = DrivesQuery, .Body = ClientDrive},
        {.Method = "PROPFIND", .Path = World, .Status = 207, .Body = GetParam().Head, .EndlessTail = GetParam().Tail}});
    Settings settings = Settings::FromBuild();
    settings.CloudOrigin = cloud->Origin();
    NextcloudService service(settings);
    NextcloudServiceTestAccess::LogIn(service, "token");
    const long peakBefore = PeakRssKib();
    const long before = CurrentRssKib();

    std::future<bool> sync =
        std::async(std::launch::async, [&] { return service.UpdateClientFiles(window.Window(), base / "client"); });
    // A reader that holds the stream would exhaust the machine: past the growth limit or a minute, the
    // server goes away, which ends the answer.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sync.wait_for(20ms) != std::future_status::ready) {
        if (CurrentRssKib() - before > RssGrowthLimitKib || std::chrono::steady_clock::now() > deadline) {
            cloud.reset();
            break;
        }
    }
    const bool completed = sync.get();

    EXPECT_LT(PeakRssKib() - peakBefore, RssGrowthLimitKib);
    EXPECT_FALSE(completed);
    EXPECT_THAT(window.MessageTexts(), Contains(AllOf(StartsWith("Dateiabgleich abgebrochen: The "),
                                                      HasSubstr(World + "' "), EndsWith(GetParam().Reason))));
    ASSERT_TRUE(cloud) << "the server was stopped";

    // The service goes on: the next mirror reads a plain listing.
    cloud->SetRoutes(
        {{.Path = DrivesPath, .Query = DrivesQuery, .Body = ClientDrive},
         {.Method = "PROPFIND", .Path = World, .Status = 207, .Body = Multistatus + WorldEntry + "</d:multistatus>"}});
    EXPECT_TRUE(service.UpdateClientFiles(window.Window(), base / "client"));
    EXPECT_EQ(window.MessageTexts().back(), test::SyncDone);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ListingLimitTest,
    ::testing::Values(EndlessListing{"OneEndlessResponseElement",
                                     Multistatus + WorldEntry + "<d:response><d:propstat><d:prop>", "<x/>",
                                     "has a response element larger than 1048576 bytes"},
                      EndlessListing{"RootOtherThanMultistatusWithManyChildren", R"(<?xml version="1.0"?><html>)",
                                     "<p>a paragraph of a page that is no listing at all</p>\n",
                                     "is larger than 268435456 bytes"},
                      EndlessListing{"EndlessElementBesideTheResponses", Multistatus + WorldEntry + "<d:error>",
                                     "<d:detail>text</d:detail>", "is larger than 268435456 bytes"},
                      // Each kept item takes more memory than its response takes in the answer.
                      EndlessListing{"ManySmallResponses", Multistatus + WorldEntry,
                                     "<d:response><d:href>/a</d:href></d:response>", "keeps more than 67108864 bytes"}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace nm
