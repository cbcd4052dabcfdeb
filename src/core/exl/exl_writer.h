// Writing one EXL file's bytes, with its progress dots.
#pragma once

#include <cstdint>

#include "runtime/run.h"

namespace harpfold {

// Writes the header and the `dataLength` bytes of run.input behind it,
// printing a dot for every thousand bytes. Needs the "Now Making " line
// still open and nothing written to the output since it was opened; leaves
// that line open and both files open for the caller to close.
//
// The copy moves as many bytes a request as the workspace's copy buffer
// holds. The console and the output still come out as a byte-at-a-time copy
// would leave them: on a failure, the output holds exactly the bytes stored
// before the failing byte, and the dots are those printed before it.
void writeExl(Run& run, std::uint16_t dataLength);

}  // namespace harpfold
