// The host: Harpfold's platform services on a POSIX system (Linux, macOS).
//
// Names are matched against the directories case-insensitively, the console
// is a terminal or a redirection of the standard handles, and every errno is
// turned into a `Fault` in one place. Nothing here reaches the core but the
// `Platform` it is handed.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/names.h"
#include "platform/hosted/output_buffer.h"
#include "runtime/platform.h"

namespace harpfold::posix {

#ifdef PATH_MAX
inline constexpr std::size_t kPathCapacity = PATH_MAX;
#else
inline constexpr std::size_t kPathCapacity = 4096;
#endif

// A name as the host spells it, NUL-terminated.
struct HostPath {
  char text[kPathCapacity + 1];
  std::size_t length;
  bool walked;        // matched against the directories component by component
  bool finalMissing;  // walked: every directory exists, the last component does not
};

// What an open learnt of a file, so that no later request asks again.
struct OpenedFile {
  int fd;           // -1 when the slot is free
  bool identified;  // device and inode taken from the open descriptor
  dev_t device;
  ino_t inode;
  std::uint64_t size;
  std::uint64_t writeAt;
};

// The state of one run on the host. One exists per process.
struct Host {
  std::string_view commandTail;
  // The names spelled as the command line typed them (letter case kept).
  TypedNames typed;

  OutputBuffer output;
  // Whether standard output is a terminal, once the window size was asked.
  bool outputAsked;
  bool outputIsTerminal;

  OpenedFile files[4];

  // The last name looked up, and where it led: the same-file test, the open
  // and the create of the output each ask for the same name in turn.
  std::string_view lookedUp;
  Fault lookupFault;
  HostPath lookup;
};

// Prepares `host` for a run on `commandTail`. `typedNames` is the room for
// the typed spellings: namesCapacityFor(commandTail.size()).
// Both must outlive the run.
void startHost(Host& host, std::string_view commandTail, std::span<char> typedNames);

// The services of `host`, for `runHarpfold`.
Platform hostPlatform(Host& host);

}  // namespace harpfold::posix
