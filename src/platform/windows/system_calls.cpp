/*
 * Binds each entry of the request table to the system function of the same name, so a call made
 * through this table reaches Windows with no wrapper between.
 */
#include "platform/windows/system_calls.h"

namespace harpfold::windows {

// A namespace-scope const is local to its source file unless declared extern, so the header's
// declaration is what lets other files link to it. Entries must follow the struct's order, as C++
// requires of designated initializers; one left out would be a null pointer.
const SystemCalls kSystemCalls{
    .GetDriveTypeW = ::GetDriveTypeW,
    .GetFullPathNameW = ::GetFullPathNameW,
    .GetCurrentDirectoryW = ::GetCurrentDirectoryW,
    .GetFileAttributesW = ::GetFileAttributesW,
    .CreateFileW = ::CreateFileW,
    .GetFileType = ::GetFileType,
    .GetFileSizeEx = ::GetFileSizeEx,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .SetFilePointerEx = ::SetFilePointerEx,
    .SetEndOfFile = ::SetEndOfFile,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .CloseHandle = ::CloseHandle,
    .GetStdHandle = ::GetStdHandle,
    .GetConsoleMode = ::GetConsoleMode,
    .SetConsoleMode = ::SetConsoleMode,
    .WriteConsoleW = ::WriteConsoleW,
    .GetConsoleScreenBufferInfo = ::GetConsoleScreenBufferInfo,
    .GetConsoleProcessList = ::GetConsoleProcessList,
    .FlushConsoleInputBuffer = ::FlushConsoleInputBuffer,
    .ReadConsoleInputW = ::ReadConsoleInputW,
    .WaitForMultipleObjects = ::WaitForMultipleObjects,
    .CreateEventW = ::CreateEventW,
    .SetEvent = ::SetEvent,
    .Beep = ::Beep,
    .SetErrorMode = ::SetErrorMode,
    .SetConsoleCtrlHandler = ::SetConsoleCtrlHandler,
};

}  // namespace harpfold::windows
