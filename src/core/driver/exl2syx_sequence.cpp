// exl2syx: the dump inside an EXL file, written back out as the SysEx file
// it was made from.
#include "driver/conversion.h"
#include "driver/exl_input_check.h"
#include "driver/names.h"
#include "driver/run_sequence.h"
#include "exl/exl_header.h"
#include "exl/exl_writer.h"
#include "runtime/console.h"
#include "runtime/program.h"
#include "runtime/settings.h"

namespace harpfold {

using namespace std::string_view_literals;

namespace {

constexpr Direction kToSysEx{
    kSysExExtension,
    "Exl2syx Version 1.0 by "sv HARPFOLD_AUTHOR_CREDIT,
    "Cannot Make .syx for this file."sv,
};

[[noreturn]] void runUnpacking(Run& run, std::string_view commandTail) {
  const Names names = namesFromTail(commandTail, kToSysEx.outputExtension, run.workspace.names);
  if (names.input.shown.empty()) {
    printLine(run, "usage Exl2syx filename"sv);
    printLine(run, "Exl2syx Version 1.0 By "sv HARPFOLD_AUTHOR_CREDIT HARPFOLD_TITLE_NOTICE);
    printLine(run, "This program turns an .EXL file for X3 back into its SYSEX file"sv);
    endProgram(run, ExitStatus::Refused);
  }

  const ExlInputCheck check = checkExlInput(run, names.input);
  if (check.outcome == ExlInputOutcome::Missing) endProgram(run, ExitStatus::Refused);
  if (check.outcome == ExlInputOutcome::Refused) refuseFile(run, kToSysEx);

  openOutputBeside(run, kToSysEx, names.output);
  startMaking(run, kToSysEx, names.output);
  writeOutput(run, {}, kExlHeaderSize, check.dataLength);
  finishMaking(run);
}

}  // namespace

void runExl2syx(const Platform& platform, Workspace workspace) {
  runProgram(platform, workspace, runUnpacking);
}

}  // namespace harpfold
