// File requests as the stages make them: every failure but the ones a
// caller asks to see goes straight to the fatal error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/fatal_error.h"
#include "runtime/run.h"

namespace harpfold {

// Opens `name` into `file`. Returns Fault::None or Fault::NoSuchFile; any
// other failure is reported. On a DOS too old for access modes the open is
// refused before the system is asked.
Fault openFile(Run& run, OpenFile& file, std::string_view name, Access access, CallSite site);

// Creates `name` empty and opens it for writing into `file`.
void createFile(Run& run, OpenFile& file, std::string_view name, CallSite site);

std::uint64_t fileSize(Run& run, const OpenFile& file, CallSite site);

// Reads exactly `into.size()` bytes at `offset`. A file that shrank since
// its size was taken has no such bytes: that is a failed read, not zeros.
void readWhole(Run& run, const OpenFile& file, std::uint64_t offset, std::span<std::uint8_t> into,
               CallSite site);

void emptyFile(Run& run, const OpenFile& file, CallSite site);

void closeFile(Run& run, OpenFile& file, CallSite site);

}  // namespace harpfold
