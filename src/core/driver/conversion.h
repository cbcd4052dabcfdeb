// The steps both programs take around their own checks: the output's open
// beside the input, the "Now Making " line and the end of a
// conversion. What differs between the two is stated in a `Direction`.
#pragma once

#include <string_view>

#include "driver/names.h"
#include "runtime/run.h"

namespace harpfold {

struct Direction {
  std::string_view outputExtension;  // what the input's stem is given
  std::string_view versionLine;      // stands above "Now Making "
  std::string_view cannotMake;       // the last line of a refused file
};

// The refusal's last line, then the end with the refused status.
[[noreturn]] void refuseFile(Run& run, const Direction& direction);

// Opens the output for writing into run.output, creating it when it does
// not exist, unless it is the input, however named: that run is refused
// before anything is written.
void openOutputBeside(Run& run, const Direction& direction, const Name& outputName);

// The version line, then "Now Making " and the output name; the line stays
// open for the dots.
void startMaking(Run& run, const Direction& direction, const Name& outputName);

// Ends the line of dots, closes the output and then the input, prints
// "Done." and ends the run as converted.
[[noreturn]] void finishMaking(Run& run);

}  // namespace harpfold
