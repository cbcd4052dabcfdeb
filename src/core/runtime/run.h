// The state of one run, handed to every stage: the core keeps no globals.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace harpfold {

struct ConsoleState {
  bool outputRedirected;
  bool inputRedirected;
  // Wider than the screen's 8 bits so that a long host name cannot wrap them.
  std::uint32_t lineWidth;
  std::uint32_t column;     // 1-based; may pass lineWidth
  bool savedBreakChecking;  // on DOS only
};

struct OpenFile {
  FileHandle handle;
  bool open;
};

struct Run {
  const Platform* platform;
  Workspace workspace;
  SystemVersion version;  // on DOS only
  ConsoleState console;
  std::uint8_t pendingError;  // the error being reported, 0 while none
  OpenFile input;
  OpenFile output;
};

}  // namespace harpfold
