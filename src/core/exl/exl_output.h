// The output's open, the same for either program and whichever way the
// bytes are copied.
#pragma once

#include <string_view>

#include "runtime/run.h"

namespace harpfold {

// Opens the output, named as typed, for writing into run.output, creating
// it empty when it does not exist. An existing file keeps its content.
void openOutput(Run& run, std::string_view typedName);

}  // namespace harpfold
