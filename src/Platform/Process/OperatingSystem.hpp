/*
 * Picks the OperatingSystem value the build targets at compile time, from the predefined platform
 * macros; a platform that none of the three macros marks gets Other.
 */
#pragma once

namespace nm {

// The operating systems whose decisions the launcher carries.
enum class OperatingSystem { Windows, Linux, MacOS, Other };

#if defined(_WIN32)
inline constexpr OperatingSystem CurrentOperatingSystem = OperatingSystem::Windows;
#elif defined(__linux__)
inline constexpr OperatingSystem CurrentOperatingSystem = OperatingSystem::Linux;
#elif defined(__APPLE__)
inline constexpr OperatingSystem CurrentOperatingSystem = OperatingSystem::MacOS;
#else
inline constexpr OperatingSystem CurrentOperatingSystem = OperatingSystem::Other;
#endif

} // namespace nm
