#include "driver/run_sequence.h"

#include "driver/conversion.h"
#include "driver/input_check.h"
#include "driver/names.h"
#include "exl/exl_header.h"
#include "exl/exl_writer.h"
#include "runtime/console.h"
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

constexpr Direction kToExl{
    kExlExtension,
    "Harpfold Version 1.0 by "sv HARPFOLD_AUTHOR_CREDIT,
    "Cannot Make .exl for this file."sv,
};

[[noreturn]] void runConversion(Run& run, std::string_view commandTail) {
  const Names names = namesFromTail(commandTail, kToExl.outputExtension, run.workspace.names);
  if (names.input.shown.empty()) {
    printLine(run, "usage Harpfold filename "sv);
    printBanner(run);
    endProgram(run, ExitStatus::Refused);
  }

  const InputCheck check = checkInput(run, names.input);
  if (check.outcome == InputCheckOutcome::NotFound) {
    printBanner(run);
    endProgram(run, ExitStatus::Refused);
  }
  if (check.outcome == InputCheckOutcome::NotSysEx) refuseFile(run, kToExl);

  openOutputBeside(run, kToExl, names.output);
  startMaking(run, kToExl, names.output);
  if (check.length > kMaxDataLength) {
    printSizeRefusal(run);
    endProgram(run, ExitStatus::Refused);
  }
  writeExl(run, static_cast<std::uint16_t>(check.length));
  finishMaking(run);
}

}  // namespace

void runHarpfold(const Platform& platform, Workspace workspace) {
  runProgram(platform, workspace, runConversion);
}

}  // namespace harpfold
