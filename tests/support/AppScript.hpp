#pragma once

namespace nm::test {

// The script that every request of the page to the scheme "app" receives.
inline constexpr const char* ExpectedAppScript =
    "\r\n"
    "                        (() =>{\r\n"
    "                            window.setTimeout(() => {\r\n"
    "                                alert(`\xF0\x9F\x8E\x89 Dynamically inserted JavaScript.`);\r\n"
    "                            }, 1000);\r\n"
    "                        })();\r\n"
    "                    ";

} // namespace nm::test
