// The Windows entry: the C runtime's arguments, in UTF-8, become the command
// tail, and the run gets its storage and the system's services.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "driver/run_sequence.h"
#include "exl/exl_header.h"
#include "platform/windows/windows_platform.h"

// The name on the command line is the program's to judge: a wildcard in it
// is a bad file name, never a list of files.
extern "C" {
int _dowildcard = 0;
}

// The program this entry starts: harpfold, or exl2syx (HARPFOLD_PROGRAM=runExl2syx).
#ifndef HARPFOLD_PROGRAM
#define HARPFOLD_PROGRAM runHarpfold
#endif

namespace {

std::uint8_t copyBuffer[harpfold::kWholeExlSize];
harpfold::windows::WindowsRun windowsRun;

std::size_t utf8Length(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n - 1) : 0;  // without the NUL
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The C runtime has split and unquoted the command line; the blanks go
  // back in, one each, as the shell's arguments are joined on every host.
  std::size_t tailLength = 0;
  for (int i = 1; i < argc; ++i) tailLength += utf8Length(argv[i]) + (i > 1 ? 1 : 0);
  const std::size_t namesLength = harpfold::namesCapacityFor(tailLength);
  char* memory = static_cast<char*>(std::malloc(tailLength + 1 + namesLength));
  if (memory == nullptr) ExitProcess(static_cast<UINT>(harpfold::ExitStatus::Fatal));

  std::size_t at = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) memory[at++] = ' ';
    const int room = static_cast<int>(tailLength + 1 - at);
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, memory + at, room, nullptr, nullptr);
    if (n > 0) at += static_cast<std::size_t>(n - 1);
  }

  harpfold::windows::startWindows(windowsRun, {memory, at});
  const harpfold::Platform platform = harpfold::windows::windowsPlatform(windowsRun);
  harpfold::HARPFOLD_PROGRAM(platform, {{memory + tailLength + 1, namesLength}, copyBuffer});
}
