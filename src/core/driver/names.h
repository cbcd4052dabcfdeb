// The input name from the command tail, the output name from the input name,
// each in two spellings. Text alone: nothing is opened and nothing can fail.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "exl/exl_header.h"

namespace harpfold {

// A name in both spellings, of one length. The platform is asked for
// `typed`, as the command line gave it, so that a file system that keeps
// letter case finds the file and makes a new one so; the texts show
// `shown`, where a-z are A-Z.
struct Name {
  std::string_view typed;
  std::string_view shown;
};

struct Names {
  Name input;  // empty for the usage case
  Name output;
};

// The room the names of a tail of `tailLength` bytes need: the shown input,
// and the output in both spellings, which adds an extension of four bytes
// (".exl" or ".syx") to at most all of it. The typed input is a part of the
// tail itself.
constexpr std::size_t namesCapacityFor(std::size_t tailLength) { return 3 * tailLength + 8; }
static_assert(kExlExtension.size() == 4 && kSysExExtension.size() == 4, "either output fits the room");

// The whole tail is one name, the input name: leading blanks skipped, cut
// at the first NUL, trailing blanks removed. A carriage return is a byte of
// the name: only DOS's own tail ends at one, and its layer hands the tail
// on without it. The output name is the input name up to the last dot of
// its last component (what follows its last backslash or slash), or all of
// it when that component has none, then `extension` (".exl" for harpfold,
// ".syx" for exl2syx).
//
// The typed input lies in `tail`; the rest goes to `out`, which needs room
// for namesCapacityFor(tail.size()).
Names namesFromTail(std::string_view tail, std::string_view extension, std::span<char> out);

}  // namespace harpfold
