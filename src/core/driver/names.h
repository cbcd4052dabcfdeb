// The input name from the command tail, the output name from the input name.
// Text alone: nothing is opened and nothing can fail.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "exl/exl_header.h"
#include "helpers/ascii.h"

namespace harpfold {

// The room both names of a command tail of `tailLength` bytes need: the
// input name and the output name, which adds an extension of four bytes to
// at most all of it.
constexpr std::size_t namesCapacityFor(std::size_t tailLength) {
  return 2 * tailLength + kExlExtension.size();
}
static_assert(kSysExExtension.size() == kExlExtension.size(), "either output name fits the same room");

enum class LetterCase : unsigned char {
  Fold,  // a-z become A-Z: the name as the program uses and shows it
  Keep,  // the name as it was typed, for a platform that must spell it so
};

// The whole tail is one name: leading blanks skipped, cut at the first NUL,
// trailing blanks removed. A carriage return is a byte of the name: only
// DOS's own tail ends at one, and its layer hands the tail on without it.
// `out` needs room for the tail's length; the result lives in it and is
// empty for the usage case.
std::string_view inputNameFromTail(std::string_view tail, std::span<char> out,
                                   LetterCase letterCase = LetterCase::Fold);

// The input name up to the last dot of its last component (what follows its
// last backslash or slash), or the whole name when that component has none,
// then `extension` (".exl" or ".syx"). `out` needs room for the input name's
// length and the extension's.
std::string_view outputNameFor(std::string_view inputName, std::string_view extension, std::span<char> out);

// Both names spelled as the command line typed them, for a platform whose
// file system keeps letter case: it finds the input first as typed, and
// creates a new output so. Empty for the usage case. `out` needs room for
// namesCapacityFor(tail.size()).
struct TypedNames {
  std::string_view input;
  std::string_view output;
};
TypedNames typedNames(std::string_view tail, std::span<char> out);

// The spelling to give the system for the core's `name`: the command line's
// own when `name` is the input or the output name in other letter case
// (the input first), else `name` itself.
std::string_view spellingAsTyped(const TypedNames& typed, std::string_view name);

}  // namespace harpfold
