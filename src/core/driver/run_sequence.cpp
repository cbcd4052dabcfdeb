#include "driver/run_sequence.h"

#include "driver/input_check.h"
#include "driver/names.h"
#include "exl/exl_header.h"
#include "exl/exl_output.h"
#include "exl/exl_writer.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/program.h"
#include "runtime/run.h"
#include "runtime/settings.h"

namespace harpfold {

using namespace std::string_view_literals;

namespace {

void printBanner(Run& run) {
  printLine(run, "Harpfold Version 1.0 By "sv HARPFOLD_AUTHOR_CREDIT HARPFOLD_TITLE_NOTICE);
  printLine(run, "              Internet: "sv HARPFOLD_CONTACT_ADDRESS "      " HARPFOLD_CONTACT_NOTICE);
  printLine(run, "This program creates .EXL files out of standard SYSEX files for X3"sv);
}

void printSizeRefusal(Run& run) {
  printLine(run, "The Sysex file is larger then 65535 bytes."sv);
  printLine(run, "Harpfold currently doesent know how to make a .exl file past this size."sv);
  printLine(run, "If you know the x3 can handle this limitation - then I ask you to please"sv);
  printLine(run, "send the created .exl file to "sv HARPFOLD_CONTACT_ADDRESS " so I can fix this limitation");
  printLine(run, "You can also ftp it to "sv HARPFOLD_UPLOAD_HOST " if you rather. ");
  printLine(run, "I thank you for your help on this."sv);
}

// Opening the output would destroy the input it is still to be read from.
[[noreturn]] void refuseOverwrite(Run& run, std::string_view outputName) {
  printInline(run, "Sorry - the output file "sv);
  printInline(run, outputName);
  printLine(run, " would overwrite the input file."sv);
  printLine(run, "Cannot Make .exl for this file."sv);
  endProgram(run, ExitStatus::Refused);
}

[[noreturn]] void runConversion(Run& run, std::string_view commandTail) {
  const Names names = namesFromTail(commandTail, run.workspace.names);
  if (names.input.shown.empty()) {
    printLine(run, "usage Harpfold filename "sv);
    printBanner(run);
    endProgram(run, ExitStatus::Refused);
  }
  const Name& outputName = names.output;

  const InputCheck check = checkInput(run, names.input);
  if (check.outcome == InputCheckOutcome::NotFound) {
    printBanner(run);
    endProgram(run, ExitStatus::Refused);
  }
  if (check.outcome == InputCheckOutcome::NotSysEx) endProgram(run, ExitStatus::Refused);

  const Platform& p = *run.platform;
  if (p.designatesFile(p.self, outputName.typed, run.input.handle)) refuseOverwrite(run, outputName.shown);

  openExlOutput(run, outputName.typed);
  // The name may have changed hands since it was tested; the open files
  // cannot. Nothing has been written yet.
  if (p.sameFile(p.self, run.input.handle, run.output.handle)) refuseOverwrite(run, outputName.shown);
  printLine(run, "Harpfold Version 1.0 by "sv HARPFOLD_AUTHOR_CREDIT);
  printInline(run, "Now Making "sv);
  printInline(run, outputName.shown);
  if (check.length > kMaxDataLength) {
    printSizeRefusal(run);
    endProgram(run, ExitStatus::Refused);
  }
  writeExl(run, static_cast<std::uint16_t>(check.length));
  printLine(run, ""sv);  // ends the line of dots
  closeFile(run, run.output, CallSite::OutputClose);
  closeFile(run, run.input, CallSite::InputClose);
  printLine(run, "Done."sv);
  endProgram(run, ExitStatus::Converted);
}

}  // namespace

void runHarpfold(const Platform& platform, Workspace workspace) {
  Run run{&platform, workspace, {}, {}, 0, {}, {}};
  startRuntime(run);
  startConsole(run);
  runConversion(run, platform.commandTail(platform.self));
}

}  // namespace harpfold
