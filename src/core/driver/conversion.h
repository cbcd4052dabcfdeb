// The steps both programs take around their own checks: the output's open
// beside the input, the "Now Making " line and the end of a
// conversion. What differs between the two is stated in a `Direction`. They
// are defined here, inline, so that each program is built as one sequence.
#pragma once

#include <string_view>

#include "driver/names.h"
#include "exl/exl_output.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/program.h"
#include "runtime/run.h"

namespace harpfold {

using namespace std::string_view_literals;

struct Direction {
  std::string_view outputExtension;  // what the input's stem is given
  std::string_view versionLine;      // stands above "Now Making "
  std::string_view cannotMake;       // the last line of a refused file
};

// The refusal's last line, then the end with the refused status.
[[noreturn]] inline void refuseFile(Run& run, const Direction& direction) {
  printLine(run, direction.cannotMake);
  endProgram(run, ExitStatus::Refused);
}

// Opening the output would destroy the input it is still to be read from.
[[noreturn]] inline void refuseOverwrite(Run& run, const Direction& direction, std::string_view shownName) {
  printInline(run, "Sorry - the output file "sv);
  printInline(run, shownName);
  printLine(run, " would overwrite the input file."sv);
  refuseFile(run, direction);
}

// Opens the output for writing into run.output, creating it when it does
// not exist, unless it is the input, however named: that run is refused
// before anything is written.
inline void openOutputBeside(Run& run, const Direction& direction, const Name& outputName) {
  const Platform& p = *run.platform;
  if (p.designatesFile(p.self, outputName.typed, run.input.handle)) {
    refuseOverwrite(run, direction, outputName.shown);
  }
  openOutput(run, outputName.typed);
  // The name may have changed hands since it was tested; the open files
  // cannot. Nothing has been written yet.
  if (p.sameFile(p.self, run.input.handle, run.output.handle))
    refuseOverwrite(run, direction, outputName.shown);
}

// The version line, then "Now Making " and the output name; the line stays
// open for the dots.
inline void startMaking(Run& run, const Direction& direction, const Name& outputName) {
  printLine(run, direction.versionLine);
  printInline(run, "Now Making "sv);
  printInline(run, outputName.shown);
}

// Ends the line of dots, closes the output and then the input, prints
// "Done." and ends the run as converted.
[[noreturn]] inline void finishMaking(Run& run) {
  printLine(run, ""sv);  // ends the line of dots
  closeFile(run, run.output, CallSite::OutputClose);
  closeFile(run, run.input, CallSite::InputClose);
  printLine(run, "Done."sv);
  endProgram(run, ExitStatus::Converted);
}

}  // namespace harpfold
