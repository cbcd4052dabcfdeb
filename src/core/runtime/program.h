// The program's start and its end: what is put in place before the run and
// put back after it, on every path.
#pragma once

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

}  // namespace harpfold
