#include "driver/input_check.h"

#include <array>

#include "exl/exl_header.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace harpfold {

using namespace std::string_view_literals;

namespace {

InputCheck notFound(Run& run) {
  printLine(run, "Sorry - I couldent find that file. (.pcg is assumed)"sv);
  beep(run);
  return {InputCheckOutcome::NotFound, 0};
}

// One positioned read of one byte.
std::uint8_t byteAt(Run& run, std::uint64_t offset, CallSite site) {
  std::array<std::uint8_t, 1> byte{};
  readWhole(run, run.input, offset, byte, site);
  return byte[0];
}

}  // namespace

InputCheck checkInput(Run& run, const Name& inputName) {
  if (openFile(run, run.input, inputName.typed, Access::ReadOnly, CallSite::InputOpen) == Fault::NoSuchFile) {
    return notFound(run);
  }
  const std::uint64_t length = fileSize(run, run.input, CallSite::InputSize);
  if (length == 0) {
    closeFile(run, run.input, CallSite::InputCloseEmpty);
    return notFound(run);
  }

  const std::uint8_t first = byteAt(run, 0, CallSite::InputReadFirst);
  const std::uint8_t last = byteAt(run, length - 1, CallSite::InputReadLast);
  if (first == kSysExStart && last == kSysExEnd) return {InputCheckOutcome::Accepted, length};

  printInline(run, "Sorry - the input file "sv);
  printInline(run, inputName.shown);
  printLine(run, " doesent seem to be a sysex file."sv);
  return {InputCheckOutcome::NotSysEx, 0};
}

}  // namespace harpfold
