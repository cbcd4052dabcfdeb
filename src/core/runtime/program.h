// The program's start and its end: what is put in place before the run and
// put back after it, on every path.
#pragma once

#include <string_view>

#include "runtime/console.h"
#include "runtime/run.h"

namespace harpfold {

// On DOS, the version test, then the device-failure handling. Ends the run
// on a system that is too old; returns otherwise.
void startRuntime(Run& run);

// Closes what is still open, gives the key prompt on an unredirected
// console after a report or, on a console of the program's own, after any
// run, puts back DOS's Ctrl-Break checking and device-failure handling, and
// ends the process. A report's status wins over `status`.
[[noreturn]] void endProgram(Run& run, ExitStatus status);

// One run of a program: the start (runtime, then console), then `sequence`
// on the command tail, which ends the run through endProgram. Inline, so
// that each program is built as one sequence.
using Sequence = void (*)(Run& run, std::string_view commandTail);
[[noreturn]] inline void runProgram(const Platform& platform, Workspace workspace, Sequence sequence) {
  Run run{&platform, workspace, {}, {}, 0, {}, {}};
  startRuntime(run);
  startConsole(run);
  sequence(run, platform.commandTail(platform.self));
  __builtin_unreachable();  // every sequence ends the run through endProgram
}

}  // namespace harpfold
