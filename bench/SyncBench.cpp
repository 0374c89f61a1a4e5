// One client-file mirror run for bench/sync: NextcloudService::UpdateClientFiles from a WebDAV
// space into a folder, with the headless window module as the page. Prints the run's seconds and
// the process's peak resident set in KiB, on standard error.
#include "HeadlessWindow.hpp"
#include "NextcloudServiceTestAccess.hpp"
#include "Settings.hpp"

#include <chrono>
#include <iostream>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: sync_bench CLOUD_ORIGIN TARGET_FOLDER TOKEN\n";
        return 2;
    }
    nm::Settings settings = nm::Settings::FromBuild();
    settings.CloudOrigin = argv[1];
    nm::NextcloudService service(settings);
    nm::NextcloudServiceTestAccess::LogIn(service, argv[3]);
    nm::test::HeadlessWindow window;

    auto start = std::chrono::steady_clock::now();
    bool completed = service.UpdateClientFiles(window.Window(), argv[2]);
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Standard output carries the request dump of the cloud client.
    std::cerr << "seconds " << seconds.count() << "\npeak_rss_kib " << usage.ru_maxrss << "\n";
    return completed ? 0 : 1;
}
