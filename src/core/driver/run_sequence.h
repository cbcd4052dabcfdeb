// The programs' entries on every platform.
#pragma once

#include "driver/names.h"
#include "runtime/platform.h"

namespace harpfold {

// Runs the program once on `platform`: the start-up, one conversion as the
// command tail asks, and the program end, which ends the process through
// `platform.endProcess` with an `ExitStatus` (runtime/platform.h). Never
// returns. `workspace.names` needs namesCapacityFor(the tail's length).
[[noreturn]] void runHarpfold(const Platform& platform, Workspace workspace);

// exl2syx, the way back: the dump inside the EXL file the command tail
// names, written beside it as a .syx file. The same start, end, names,
// output and statuses; its own refusals (not found or empty, not an EXL
// file, a length the file does not hold, no SysEx dump inside) are status 1.
[[noreturn]] void runExl2syx(const Platform& platform, Workspace workspace);

}  // namespace harpfold
