// The Windows entry: the C runtime's arguments, in UTF-8, become the command
// tail, and the run gets its storage and the system's services.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>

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

// Arguments `first` up to `end` in UTF-8, joined by one blank each, into
// `out` of `room` bytes (and a NUL); returns their length. The C runtime
// has split and unquoted the command line; the blanks go back in, as the
// shell's arguments are joined on every host.
std::size_t joined(wchar_t** argv, int first, int end, char* out, std::size_t room) {
  std::size_t at = 0;
  for (int i = first; i < end; ++i) {
    if (i > first) out[at++] = ' ';
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, out + at, static_cast<int>(room - at), nullptr, nullptr);
    if (n > 0) at += static_cast<std::size_t>(n - 1);  // without the NUL
  }
  return at;
}

// Files dropped together from the desktop: the program has a console of its
// own, and every argument names a file. A typed command line keeps the one
// name of its whole tail.
bool droppedFiles(const harpfold::Platform& platform, int argc, wchar_t** argv) {
  if (argc < 3 || !platform.consoleIsOwn(platform.self)) return false;
  for (int i = 1; i < argc; ++i) {
    if (!harpfold::windows::namesExistingFile(windowsRun, argv[i])) return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Room for the whole line: a UTF-16 unit is at most three bytes of UTF-8.
  std::size_t tailLength = 0;
  for (int i = 1; i < argc; ++i) tailLength += 3 * std::wcslen(argv[i]) + 1;
  const std::size_t namesLength = harpfold::namesCapacityFor(tailLength);
  char* memory = static_cast<char*>(std::malloc(tailLength + 1 + namesLength));
  if (memory == nullptr) ExitProcess(static_cast<UINT>(harpfold::ExitStatus::Fatal));

  harpfold::windows::startWindows(windowsRun, {memory, joined(argv, 1, argc, memory, tailLength + 1)},
                                  harpfold::windows::kSystemCalls);
  const harpfold::Platform platform = harpfold::windows::windowsPlatform(windowsRun);
  const harpfold::Workspace workspace{{memory + tailLength + 1, namesLength}, copyBuffer};
  harpfold::RunEnd end{harpfold::ExitStatus::Converted, false};
  if (droppedFiles(platform, argc, argv)) {
    // Each file is a run of its own, in order; the worst status ends the
    // process, after one key prompt.
    for (int i = 1; i < argc; ++i) {
      windowsRun.commandTail = {memory, joined(argv, i, i + 1, memory, tailLength + 1)};
      const harpfold::RunEnd one = harpfold::HARPFOLD_PROGRAM(platform, workspace);
      end = {one.status > end.status ? one.status : end.status, end.keyPromptOwed || one.keyPromptOwed};
    }
  } else {
    end = harpfold::HARPFOLD_PROGRAM(platform, workspace);
  }
  const harpfold::ExitStatus status = harpfold::endRun(platform, end);
  harpfold::windows::endWindows(windowsRun);
  ExitProcess(static_cast<UINT>(status));
}
