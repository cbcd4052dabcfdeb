// exl2syx's input check: is the named file an EXL file whose dump can be
// taken out whole?
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/names.h"
#include "runtime/run.h"

namespace harpfold {

enum class ExlInputOutcome : unsigned char {
  Accepted,  // run.input is open, and the dump's length is known
  Missing,   // no such file, or an empty one; its line is printed
  Refused,   // not an EXL file with a whole dump; all but the last line printed
};

struct ExlInputCheck {
  ExlInputOutcome outcome;
  std::uint16_t dataLength;  // the dump's, when Accepted
};

// Opens the input as typed; a refusal shows it as `inputName.shown`.
ExlInputCheck checkExlInput(Run& run, const Name& inputName);

}  // namespace harpfold
