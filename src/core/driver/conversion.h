// The steps both programs take around their own checks: the names, the
// output's open beside the input, the "Now Making " line and the end of a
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

struct Direction {
  std::string_view outputExtension;  // what the input's stem is given
  std::string_view versionLine;      // stands above "Now Making "
  std::string_view cannotMake;       // the last line of a refused file
};

struct Names {
  std::string_view input;  // empty for the usage case
  std::string_view output;
};

// The input name from the command tail and the output name beside it, in
// the workspace's room for names.
inline Names namesFromTail(Run& run, std::string_view commandTail, const Direction& direction) {
  const std::span<char> names = run.workspace.names;
  const std::string_view input = inputNameFromTail(
      commandTail, names.first(names.size() < commandTail.size() ? names.size() : commandTail.size()));
  if (input.empty()) return {};
  return {input, outputNameFor(input, direction.outputExtension, names.subspan(input.size()))};
}

// The refusal's last line, then the end with the refused status.
[[noreturn]] inline void refuseFile(Run& run, const Direction& direction) {
  printLine(run, direction.cannotMake);
  endProgram(run, ExitStatus::Refused);
}

// Opening the output would destroy the input it is still to be read from.
[[noreturn]] inline void refuseOverwrite(Run& run, const Direction& direction, std::string_view outputName) {
  printInline(run, "Sorry - the output file ");
  printInline(run, outputName);
  printLine(run, " would overwrite the input file.");
  refuseFile(run, direction);
}

// Opens the output for writing into run.output, creating it when it does
// not exist, unless it is the input, however named: that run is refused
// before anything is written.
inline void openOutputBeside(Run& run, const Direction& direction, std::string_view outputName) {
  const Platform& p = *run.platform;
  if (p.designatesFile(p.self, outputName, run.input.handle)) refuseOverwrite(run, direction, outputName);
  openOutput(run, outputName);
  // The name may have changed hands since it was tested; the open files
  // cannot. Nothing has been written yet.
  if (p.sameFile(p.self, run.input.handle, run.output.handle)) refuseOverwrite(run, direction, outputName);
}

// The version line, then "Now Making " and the output name; the line stays
// open for the dots.
inline void startMaking(Run& run, const Direction& direction, std::string_view outputName) {
  printLine(run, direction.versionLine);
  printInline(run, "Now Making ");
  printInline(run, outputName);
}

// Ends the line of dots, closes the output and then the input, prints
// "Done." and ends the run as converted.
[[noreturn]] inline void finishMaking(Run& run) {
  printLine(run, "");  // ends the line of dots
  closeFile(run, run.output, CallSite::OutputClose);
  closeFile(run, run.input, CallSite::InputClose);
  printLine(run, "Done.");
  endProgram(run, ExitStatus::Converted);
}

}  // namespace harpfold
