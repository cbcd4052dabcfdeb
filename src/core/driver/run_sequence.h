// The program's entry on every platform.
#pragma once

#include "driver/names.h"
#include "runtime/platform.h"

namespace harpfold {

// Runs the program once on `platform`: the start-up, one conversion as the
// command tail asks, and the program end, which ends the process through
// `platform.endProcess` with an `ExitStatus` (runtime/platform.h). Never
// returns. `workspace.names` needs namesCapacityFor(the tail's length).
[[noreturn]] void runHarpfold(const Platform& platform, Workspace workspace);

}  // namespace harpfold
