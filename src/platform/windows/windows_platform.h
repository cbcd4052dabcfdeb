// Windows: Harpfold's platform services on the wide Win32 API.
//
// Names go to the system in UTF-16, completed with the drive and its
// current directory; the console is a Win32 console, told apart from other
// character devices by GetConsoleMode; every Win32 error code becomes a
// `Fault` in one place. Every request goes through the run's `SystemCalls`
// (system_calls.h). Nothing here reaches the core but the `Platform`.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/hosted/output_buffer.h"
#include "platform/windows/system_calls.h"
#include "runtime/platform.h"

namespace harpfold::windows {

// At most two files are open at once; a spare slot costs nothing.
inline constexpr std::size_t kFileSlots = 4;

// The state of one run. One exists per process.
struct WindowsRun {
  const SystemCalls* calls;
  std::string_view commandTail;

  // Null when the process was not given one.
  HANDLE standardInput;
  HANDLE standardOutput;
  bool outputIsConsole;
  DWORD savedOutputMode;  // restored at the end when outputIsConsole
  // Whether the console wraps a line at its last column itself. Screen
  // output wants it off (the program ends its lines, the one before a
  // character past the last column included); direct output wants it on.
  bool consoleWraps;

  HANDLE files[kFileSlots];
  // Made by this run's create and not written since: empty already, and
  // no other program may write it while this run holds it.
  bool fresh[kFileSlots];

  OutputBuffer output;
};

// Prepares `run` for a run on `commandTail` (UTF-8) over `calls`, both of
// which must outlive it. For the whole process, the system shows no box of
// its own for a failing drive and a break typed at the console is ignored.
void startWindows(WindowsRun& run, std::string_view commandTail, const SystemCalls& calls);

// The services of `run`, for `runHarpfold`. Runs one after another may
// share it: each asks for the command tail `run` holds at its start.
Platform windowsPlatform(WindowsRun& run);

// Sends what standard output still holds and gives the console back its
// mode, for the process to end.
void endWindows(WindowsRun& run);

// True when `path`, as the command line gave it, names a file that exists
// (not a directory).
bool namesExistingFile(const WindowsRun& run, const wchar_t* path);

}  // namespace harpfold::windows
