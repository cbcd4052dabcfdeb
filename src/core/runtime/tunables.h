// What can be tuned: the progress dots, the pause, the line width, the
// report's module name and the DOS versions the program accepts. The EXL
// format's own facts are with its header (exl/exl_header.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/platform.h"

namespace harpfold {

// One progress dot for every this many bytes copied.
inline constexpr std::uint32_t kBytesPerDot = 1000;

// The idle count before the key wait: a count of steps, not a timed delay.
inline constexpr std::uint32_t kPauseSteps = 200u * 1000u;

// The line width assumed when the screen reports none.
inline constexpr std::uint32_t kDefaultLineWidth = 80;

// The module name in the fatal error report: exactly eight characters.
inline constexpr std::string_view kModuleName = "HARPFOLD";

// Below this the program refuses to start; below kAccessModesVersion an
// open for reading only or writing only is refused.
inline constexpr SystemVersion kFirstRunnableVersion{2, 10};
inline constexpr SystemVersion kAccessModesVersion{3, 0};

constexpr bool versionAtLeast(SystemVersion version, SystemVersion limit) {
  return version.major > limit.major || (version.major == limit.major && version.minor >= limit.minor);
}

}  // namespace harpfold
