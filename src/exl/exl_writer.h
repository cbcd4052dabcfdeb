// Writing one EXL file, with its progress dots.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/run.h"

namespace harpfold {

// Opens the output for writing into run.output, creating it empty when it
// does not exist. An existing file keeps its content.
void openExlOutput(Run& run, std::string_view outputName);

// Writes the header and the `dataLength` bytes of run.input behind it,
// printing a dot for every thousand bytes, then ends the line, closes the
// output and the input and prints "Done.". Needs the "Now Making " line
// still open and nothing written to the output since it was opened.
//
// The copy moves as many bytes a request as the workspace's copy buffer
// holds. The console and the output still come out as a byte-at-a-time copy
// would leave them: on a failure, the output holds exactly the bytes stored
// before the failing byte, and the dots are those printed before it.
void writeExl(Run& run, std::uint16_t dataLength);

// The end of a conversion once every byte is stored: ends the progress
// line, closes the output and then the input, and prints "Done.".
void finishExl(Run& run);

}  // namespace harpfold
