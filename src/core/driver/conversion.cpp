#include "driver/conversion.h"

#include "exl/exl_output.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/program.h"

namespace harpfold {

using namespace std::string_view_literals;

void refuseFile(Run& run, const Direction& direction) {
  printLine(run, direction.cannotMake);
  endProgram(run, ExitStatus::Refused);
}

namespace {

// Opening the output would destroy the input it is still to be read from.
[[noreturn]] void refuseOverwrite(Run& run, const Direction& direction, std::string_view shownName) {
  printInline(run, "Sorry - the output file "sv);
  printInline(run, shownName);
  printLine(run, " would overwrite the input file."sv);
  refuseFile(run, direction);
}

}  // namespace

void openOutputBeside(Run& run, const Direction& direction, const Name& outputName) {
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

void startMaking(Run& run, const Direction& direction, const Name& outputName) {
  printLine(run, direction.versionLine);
  printInline(run, "Now Making "sv);
  printInline(run, outputName.shown);
}

void finishMaking(Run& run) {
  printLine(run, ""sv);  // ends the line of dots
  closeFile(run, run.output, CallSite::OutputClose);
  closeFile(run, run.input, CallSite::InputClose);
  printLine(run, "Done."sv);
  endProgram(run, ExitStatus::Converted);
}

}  // namespace harpfold
