// The host: Harpfold's platform services on a POSIX system (Linux, macOS).
//
// Names are matched against the directories case-insensitively, the console
// is a terminal or a redirection of the standard handles, and every errno is
// turned into a `Fault` in one place. Every call to the system goes through
// the run's `SystemCalls` (system_calls.h). Nothing here reaches the core
// but the `Platform` it is handed.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/hosted/output_buffer.h"
#include "platform/posix/system_calls.h"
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

// What the terminal test of standard output found, asked once.
struct TerminalSize {
  bool asked;
  bool isTerminal;
  std::uint32_t columns;  // 0 when it is not a terminal or does not say
};

// The state of one run on the host. One exists per process.
struct PosixRun {
  const SystemCalls* calls;
  std::string_view commandTail;

  OutputBuffer output;
  TerminalSize terminal;

  OpenedFile files[4];

  // The last name looked up, and where it led: the same-file test, the open
  // and the create of the output each ask for the same name in turn.
  std::string_view lookedUp;
  Fault lookupFault;
  HostPath lookup;
};

// Prepares `run` for a run on `commandTail` over `calls`, both of which must
// outlive it, and holds back for the whole process the signals that could
// interrupt it. False when a closed standard handle cannot be given the null
// device: the program cannot run safely.
[[nodiscard]] bool startPosix(PosixRun& run, std::string_view commandTail, const SystemCalls& calls);

// The services of `run`, for `runHarpfold`.
Platform posixPlatform(PosixRun& run);

// Sends what standard output still holds, for the process to end.
void endPosix(PosixRun& run);

}  // namespace harpfold::posix
