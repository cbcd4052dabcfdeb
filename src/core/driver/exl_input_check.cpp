#include "driver/exl_input_check.h"

#include <array>
#include <cstddef>

#include "exl/exl_check.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace harpfold {

using namespace std::string_view_literals;

namespace {

// A count in decimal. Built bit by bit, doubling the digits, since the
// 16-bit build has no 64-bit division.
struct Decimal {
  std::array<char, 20> digits;  // most significant first
  std::size_t length;
  std::string_view text() const { return {digits.data() + digits.size() - length, length}; }
};

Decimal decimalOf(std::uint64_t value) {
  Decimal number{};
  for (int bit = 63; bit >= 0; --bit) {
    unsigned carry = static_cast<unsigned>(value >> bit) & 1u;
    for (std::size_t i = number.digits.size(); i-- > 0;) {
      const unsigned doubled = 2u * static_cast<unsigned>(number.digits[i]) + carry;
      carry = doubled >= 10 ? 1u : 0u;
      number.digits[i] = static_cast<char>(doubled - 10u * carry);
    }
  }
  std::size_t first = 0;
  while (first + 1 < number.digits.size() && number.digits[first] == 0) ++first;
  number.length = number.digits.size() - first;
  for (char& digit : number.digits) digit = static_cast<char>('0' + digit);
  return number;
}

void printNamed(Run& run, std::string_view start, std::string_view name, std::string_view end) {
  printInline(run, start);
  printInline(run, name);
  printLine(run, end);
}

ExlInputCheck missing(Run& run, std::string_view inputName) {
  printNamed(run, "Sorry - the input file "sv, inputName, " is missing or empty."sv);
  return {ExlInputOutcome::Missing, 0};
}

}  // namespace

ExlInputCheck checkExlInput(Run& run, const Name& inputName) {
  if (openFile(run, run.input, inputName.typed, Access::ReadOnly, CallSite::InputOpen) == Fault::NoSuchFile) {
    return missing(run, inputName.shown);
  }
  const std::uint64_t size = fileSize(run, run.input, CallSite::InputSize);
  if (size == 0) {
    closeFile(run, run.input, CallSite::InputCloseEmpty);
    return missing(run, inputName.shown);
  }

  std::array<std::uint8_t, kExlCheckedStart> start{};
  std::array<std::uint8_t, 1> last{};
  if (size >= kSmallestExlSize) {
    readWhole(run, run.input, 0, start, CallSite::InputReadFirst);
    readWhole(run, run.input, size - 1, last, CallSite::InputReadLast);
  }
  const ExlCheck check = checkExl(size, start, last[0]);
  switch (check.outcome) {
    case ExlCheckOutcome::Accepted: return {ExlInputOutcome::Accepted, check.statedLength};
    case ExlCheckOutcome::NotExl:
      printNamed(run, "Sorry - the input file "sv, inputName.shown, " is not an .exl file."sv);
      break;
    case ExlCheckOutcome::WrongLength: {
      const Decimal stated = decimalOf(check.statedLength);
      const Decimal held = decimalOf(check.heldLength);
      const std::string_view pieces[] = {
          "Sorry - the header of "sv,  inputName.shown, " says "sv, stated.text(),
          " bytes, the file holds "sv, held.text()};
      for (std::string_view piece : pieces) printInline(run, piece);
      printLine(run, "."sv);
      break;
    }
    case ExlCheckOutcome::NotSysEx:
      printNamed(run, "Sorry - the dump in "sv, inputName.shown, " is not a sysex file."sv);
      break;
  }
  return {ExlInputOutcome::Refused, 0};
}

}  // namespace harpfold
