// The input check: can the named file be converted at all?
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/names.h"
#include "runtime/run.h"

namespace harpfold {

enum class InputCheckOutcome : unsigned char {
  Accepted,  // run.input is open; first byte 0xF0, last 0xF7
  NotFound,  // missing or empty; the not-found line and the beep are done
  NotSysEx,  // run.input is still open; the refusal's first line is printed
};

struct InputCheck {
  InputCheckOutcome outcome;
  std::uint64_t length;  // N, when Accepted
};

// Opens the input as typed; a refusal shows it as `inputName.shown`.
InputCheck checkInput(Run& run, const Name& inputName);

}  // namespace harpfold
