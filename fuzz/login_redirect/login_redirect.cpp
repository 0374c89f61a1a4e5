// What the browser and the provider hand the login: the first byte picks the reader, the rest is the
// callback's query or the ID token. Neither reader may fail on any text.
#include "Service/NextcloudService.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        // Every name and value comes from one piece between "&": none can hold a raw "&".
        for (const auto& [name, value] : nm::NextcloudService::ParseQuery(text))
            if ((name + value).find('&') != std::string::npos && text.find("%26") == std::string_view::npos)
                std::abort();
    } else {
        (void)nm::NextcloudService::ReadIdTokenClaims(std::string(text), "n1");
    }
    return 0;
}
