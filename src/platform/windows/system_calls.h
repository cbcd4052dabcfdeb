// The Windows layer's seam with the system: every request the layer makes
// of KERNEL32, as one table of the system's own functions.
//
// The programs hand the layer the real table; a test hands it a table of
// its own, so that the layer's error mapping, its short-write rule and its
// closes run over any request failing (tests/faults/windows). Each entry
// has the type of the function it stands for: no call goes through a cast.
// The thread's last-error code and the conversions between UTF-8 and
// UTF-16 are no requests that a system refuses: they stay direct.
#pragma once

#include <windows.h>

namespace harpfold::windows {

struct SystemCalls {
  // Names and files.
  decltype(&::GetDriveTypeW) GetDriveTypeW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetCurrentDirectoryW) GetCurrentDirectoryW;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::GetFileType) GetFileType;
  decltype(&::GetFileSizeEx) GetFileSizeEx;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::CloseHandle) CloseHandle;
  // The standard handles and the console.
  decltype(&::GetStdHandle) GetStdHandle;
  decltype(&::GetConsoleMode) GetConsoleMode;
  decltype(&::SetConsoleMode) SetConsoleMode;
  decltype(&::WriteConsoleW) WriteConsoleW;
  decltype(&::GetConsoleScreenBufferInfo) GetConsoleScreenBufferInfo;
  decltype(&::GetConsoleProcessList) GetConsoleProcessList;
  decltype(&::FlushConsoleInputBuffer) FlushConsoleInputBuffer;
  decltype(&::ReadConsoleInputW) ReadConsoleInputW;
  decltype(&::WaitForMultipleObjects) WaitForMultipleObjects;
  decltype(&::CreateEventW) CreateEventW;
  decltype(&::SetEvent) SetEvent;
  decltype(&::Beep) Beep;
  // The process's own handling of errors and breaks.
  decltype(&::SetErrorMode) SetErrorMode;
  decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
};

// The system's own functions.
extern const SystemCalls kSystemCalls;

}  // namespace harpfold::windows
