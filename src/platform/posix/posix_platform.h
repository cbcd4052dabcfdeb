// The host: Harpfold's platform services on a POSIX system (Linux, macOS).
//
// Names are matched against the directories case-insensitively, the console
// is a terminal or a redirection of the standard handles, and every errno is
// turned into a `Fault` in one place. Nothing here reaches the core but the
// `Platform` it is handed.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/platform.h"

namespace harpfold::posix {

// The state of one run on the host. One exists per process.
struct Host {
  std::string_view commandTail;
  // The output name spelled as the command line typed it (letter case
  // kept); empty when the tail names no file.
  std::string_view typedOutputName;

  // Standard output, in order, whichever service wrote it.
  std::uint8_t output[512];
  std::size_t outputLength;

  // SIGINT and SIGQUIT as they were found when break checking went off.
  struct sigaction savedInterrupt;
  struct sigaction savedQuit;
  bool signalsSaved;
};

// Prepares `host` for a run on `commandTail`. `typedNames` is the room for
// the typed spellings: at least twice the tail's length and 4 bytes more.
// Both must outlive the run.
void startHost(Host& host, std::string_view commandTail, std::span<char> typedNames);

// The services of `host`, for `runHarpfold`.
Platform hostPlatform(Host& host);

}  // namespace harpfold::posix
