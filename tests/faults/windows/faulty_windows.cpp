#include "faulty_windows.h"

#include "platform/windows/windows_platform.h"

namespace harpfold::windows::test {
namespace {

// The system the table's entries answer for: the one made last.
FaultyWindows* active = nullptr;

// The standard handles the system hands out: no handles of the real
// process, so that nothing reaches its own console or files.
// A handle is a number in a pointer's clothes.
// NOLINTBEGIN(performance-no-int-to-ptr)
const HANDLE kStandardInput = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x5100));
const HANDLE kStandardOutput = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x5104));
// NOLINTEND(performance-no-int-to-ptr)

// A console as cmd leaves it: lines edited and echoed, Ctrl-C a break, and
// output wrapped at the last column.
constexpr DWORD kInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
constexpr DWORD kOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

UINT WINAPI fakeGetDriveTypeW(LPCWSTR root) { return active->getDriveType(root); }
DWORD WINAPI fakeGetFullPathNameW(LPCWSTR name, DWORD room, LPWSTR into, LPWSTR* part) {
  return active->getFullPathName(name, room, into, part);
}
DWORD WINAPI fakeGetCurrentDirectoryW(DWORD room, LPWSTR into) {
  return active->getCurrentDirectory(room, into);
}
DWORD WINAPI fakeGetFileAttributesW(LPCWSTR name) { return active->getFileAttributes(name); }
HANDLE WINAPI fakeCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                              DWORD disposition, DWORD flags, HANDLE) {
  return active->createFile(name, access, share, disposition, flags);
}
DWORD WINAPI fakeGetFileType(HANDLE handle) { return active->getFileType(handle); }
BOOL WINAPI fakeGetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  return active->getFileSize(handle, size);
}
BOOL WINAPI fakeReadFile(HANDLE handle, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED at) {
  return active->readFile(handle, into, count, got, at);
}
BOOL WINAPI fakeWriteFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED at) {
  return active->writeFile(handle, bytes, count, written, at);
}
BOOL WINAPI fakeSetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position,
                                 DWORD method) {
  return active->setFilePointer(handle, distance, position, method);
}
BOOL WINAPI fakeSetEndOfFile(HANDLE handle) { return active->setEndOfFile(handle); }
BOOL WINAPI fakeGetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
  return active->getFileInformation(handle, information);
}
BOOL WINAPI fakeCloseHandle(HANDLE handle) { return active->closeHandle(handle); }
HANDLE WINAPI fakeGetStdHandle(DWORD which) { return active->getStdHandle(which); }
BOOL WINAPI fakeGetConsoleMode(HANDLE handle, LPDWORD mode) { return active->getConsoleMode(handle, mode); }
BOOL WINAPI fakeSetConsoleMode(HANDLE handle, DWORD mode) { return active->setConsoleMode(handle, mode); }
BOOL WINAPI fakeWriteConsoleW(HANDLE handle, const VOID* text, DWORD count, LPDWORD written, LPVOID) {
  return active->writeConsole(handle, text, count, written);
}
BOOL WINAPI fakeGetConsoleScreenBufferInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info) {
  return active->getScreenBufferInfo(handle, info);
}
DWORD WINAPI fakeGetConsoleProcessList(LPDWORD list, DWORD room) {
  return active->getConsoleProcessList(list, room);
}
BOOL WINAPI fakeFlushConsoleInputBuffer(HANDLE handle) { return active->flushConsoleInput(handle); }
BOOL WINAPI fakeReadConsoleInputW(HANDLE handle, PINPUT_RECORD records, DWORD room, LPDWORD got) {
  return active->readConsoleInput(handle, records, room, got);
}
DWORD WINAPI fakeWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD) {
  return active->waitForMultipleObjects(count, handles);
}
HANDLE WINAPI fakeCreateEventW(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) { return active->createEvent(); }
BOOL WINAPI fakeSetEvent(HANDLE event) { return active->setEvent(event); }
BOOL WINAPI fakeBeep(DWORD, DWORD) { return active->beep(); }
UINT WINAPI fakeSetErrorMode(UINT mode) { return active->setErrorMode(mode); }
BOOL WINAPI fakeSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  return active->setConsoleCtrlHandler(handler, add);
}

const SystemCalls kFaultyCalls{
    .GetDriveTypeW = fakeGetDriveTypeW,
    .GetFullPathNameW = fakeGetFullPathNameW,
    .GetCurrentDirectoryW = fakeGetCurrentDirectoryW,
    .GetFileAttributesW = fakeGetFileAttributesW,
    .CreateFileW = fakeCreateFileW,
    .GetFileType = fakeGetFileType,
    .GetFileSizeEx = fakeGetFileSizeEx,
    .ReadFile = fakeReadFile,
    .WriteFile = fakeWriteFile,
    .SetFilePointerEx = fakeSetFilePointerEx,
    .SetEndOfFile = fakeSetEndOfFile,
    .GetFileInformationByHandle = fakeGetFileInformationByHandle,
    .CloseHandle = fakeCloseHandle,
    .GetStdHandle = fakeGetStdHandle,
    .GetConsoleMode = fakeGetConsoleMode,
    .SetConsoleMode = fakeSetConsoleMode,
    .WriteConsoleW = fakeWriteConsoleW,
    .GetConsoleScreenBufferInfo = fakeGetConsoleScreenBufferInfo,
    .GetConsoleProcessList = fakeGetConsoleProcessList,
    .FlushConsoleInputBuffer = fakeFlushConsoleInputBuffer,
    .ReadConsoleInputW = fakeReadConsoleInputW,
    .WaitForMultipleObjects = fakeWaitForMultipleObjects,
    .CreateEventW = fakeCreateEventW,
    .SetEvent = fakeSetEvent,
    .Beep = fakeBeep,
    .SetErrorMode = fakeSetErrorMode,
    .SetConsoleCtrlHandler = fakeSetConsoleCtrlHandler,
};

// FALSE (or the value given) with `error` as the thread's last error, as a
// failing request returns.
template <typename T = BOOL>
T failWith(DWORD error, T value = T{}) {
  SetLastError(error);
  return value;
}

// A transfer that moves half of what it was asked: none is no short count.
DWORD shortOf(std::size_t count) { return static_cast<DWORD>(count / 2); }

bool isStandard(HANDLE handle) { return handle == kStandardInput || handle == kStandardOutput; }

}  // namespace

std::string_view callName(Call call) {
  constexpr std::string_view kNames[] = {"GetDriveTypeW",
                                         "GetFullPathNameW",
                                         "GetCurrentDirectoryW",
                                         "GetFileAttributesW",
                                         "CreateFileW",
                                         "GetFileType",
                                         "GetFileSizeEx",
                                         "ReadFile",
                                         "WriteFile",
                                         "SetFilePointerEx",
                                         "SetEndOfFile",
                                         "GetFileInformationByHandle",
                                         "CloseHandle",
                                         "GetStdHandle",
                                         "GetConsoleMode",
                                         "SetConsoleMode",
                                         "WriteConsoleW",
                                         "GetConsoleScreenBufferInfo",
                                         "GetConsoleProcessList",
                                         "FlushConsoleInputBuffer",
                                         "ReadConsoleInputW",
                                         "WaitForMultipleObjects",
                                         "CreateEventW",
                                         "SetEvent",
                                         "Beep",
                                         "SetErrorMode",
                                         "SetConsoleCtrlHandler"};
  static_assert(std::size(kNames) == kCallCount);
  return kNames[static_cast<std::size_t>(call)];
}

FaultyWindows::FaultyWindows() : inputMode_(kInputMode), outputMode_(kOutputMode) { active = this; }

FaultyWindows::~FaultyWindows() {
  // A run that went wrong may leave its handles open; the test does not.
  for (const auto& [handle, role] : handles_) ::CloseHandle(handle);
  if (active == this) active = nullptr;
}

const SystemCalls& FaultyWindows::calls() const { return kFaultyCalls; }

std::string FaultyWindows::unclean() const {
  std::string why;
  for (const auto& [handle, role] : handles_) {
    why += std::string("  left open: a handle") +
           (role == Role::Input    ? " (the input)"
            : role == Role::Output ? " (the output)"
                                   : "") +
           "\n";
  }
  if (console_ && !consoleGone_ && (inputMode_ != kInputMode || outputMode_ != kOutputMode)) {
    why += "  the console's modes were not put back\n";
  }
  if (!errorBoxesOff_) why += "  the system may ask the user about a failing drive\n";
  return why;
}

std::optional<Failure> FaultyWindows::enter(Call call, Role role, std::uint64_t offset, std::size_t count,
                                            bool creates) {
  return plan_.enter({call, 0, role, creates, offset, count, outputOpen(), created_});
}

Role FaultyWindows::roleOf(HANDLE handle) const {
  if (handle == kStandardInput) return Role::StandardInput;
  if (handle == kStandardOutput) return Role::StandardOutput;
  const auto found = handles_.find(handle);
  return found == handles_.end() ? Role::Other : found->second;
}

bool FaultyWindows::outputOpen() const {
  for (const auto& [handle, role] : handles_) {
    if (role == Role::Output) return true;
  }
  return false;
}

std::uint64_t FaultyWindows::positionOf(HANDLE handle) const {
  LARGE_INTEGER position{};
  ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  return static_cast<std::uint64_t>(position.QuadPart);
}

UINT FaultyWindows::getDriveType(LPCWSTR root) {
  if (enter(Call::GetDriveTypeW, Role::Other)) return DRIVE_NO_ROOT_DIR;
  return ::GetDriveTypeW(root);
}

DWORD FaultyWindows::getFullPathName(LPCWSTR name, DWORD room, LPWSTR into, LPWSTR* part) {
  if (const auto failure = enter(Call::GetFullPathNameW, Role::Other)) return failWith<DWORD>(failure->error);
  return ::GetFullPathNameW(name, room, into, part);
}

DWORD FaultyWindows::getCurrentDirectory(DWORD room, LPWSTR into) {
  if (const auto failure = enter(Call::GetCurrentDirectoryW, Role::Other))
    return failWith<DWORD>(failure->error);
  return ::GetCurrentDirectoryW(room, into);
}

DWORD FaultyWindows::getFileAttributes(LPCWSTR name) {
  if (const auto failure = enter(Call::GetFileAttributesW, Role::Other)) {
    return failWith<DWORD>(failure->error, INVALID_FILE_ATTRIBUTES);
  }
  return ::GetFileAttributesW(name);
}

HANDLE FaultyWindows::createFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  const Role role = access == 0 ? Role::Identity : (access & GENERIC_WRITE) != 0 ? Role::Output : Role::Input;
  const bool creates = disposition == CREATE_NEW;
  if (const auto failure = enter(Call::CreateFileW, role, 0, 0, creates)) {
    return failWith(failure->error, INVALID_HANDLE_VALUE);
  }
  const HANDLE handle = ::CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    handles_[handle] = role;
    if (creates) created_ = true;
  }
  return handle;
}

DWORD FaultyWindows::getFileType(HANDLE handle) {
  if (const auto failure = enter(Call::GetFileType, roleOf(handle))) {
    return failWith<DWORD>(failure->error, FILE_TYPE_UNKNOWN);
  }
  if (isStandard(handle)) return console_ ? FILE_TYPE_CHAR : FILE_TYPE_DISK;
  return ::GetFileType(handle);
}

BOOL FaultyWindows::getFileSize(HANDLE handle, PLARGE_INTEGER size) {
  if (const auto failure = enter(Call::GetFileSizeEx, roleOf(handle))) return failWith(failure->error);
  return ::GetFileSizeEx(handle, size);
}

BOOL FaultyWindows::readFile(HANDLE handle, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED at) {
  const std::uint64_t offset =
      at != nullptr ? (static_cast<std::uint64_t>(at->OffsetHigh) << 32 | at->Offset) : positionOf(handle);
  if (const auto failure = enter(Call::ReadFile, roleOf(handle), offset, count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  return ::ReadFile(handle, into, count, got, at);
}

BOOL FaultyWindows::writeFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED at) {
  const bool standard = isStandard(handle);
  if (const auto failure = enter(Call::WriteFile, roleOf(handle), standard ? 0 : positionOf(handle), count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  if (standard) {
    printed_.append(static_cast<const char*>(bytes), count);
    *written = count;
    return TRUE;
  }
  if (freeBytes_) {
    const std::uint64_t room = *freeBytes_ - stored_;
    if (room == 0) return failWith(ERROR_DISK_FULL);
    if (count > room) count = static_cast<DWORD>(room);
  }
  const BOOL done = ::WriteFile(handle, bytes, count, written, at);
  if (done) stored_ += *written;
  return done;
}

BOOL FaultyWindows::setFilePointer(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position,
                                   DWORD method) {
  if (const auto failure = enter(Call::SetFilePointerEx, roleOf(handle))) return failWith(failure->error);
  return ::SetFilePointerEx(handle, distance, position, method);
}

BOOL FaultyWindows::setEndOfFile(HANDLE handle) {
  if (const auto failure = enter(Call::SetEndOfFile, roleOf(handle))) return failWith(failure->error);
  return ::SetEndOfFile(handle);
}

BOOL FaultyWindows::getFileInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
  if (const auto failure = enter(Call::GetFileInformationByHandle, roleOf(handle)))
    return failWith(failure->error);
  return ::GetFileInformationByHandle(handle, information);
}

// A close that fails has closed the handle all the same: it names nothing after.
BOOL FaultyWindows::closeHandle(HANDLE handle) {
  const auto failure = enter(Call::CloseHandle, roleOf(handle));
  handles_.erase(handle);
  const BOOL closed = ::CloseHandle(handle);
  return failure ? failWith(failure->error) : closed;
}

HANDLE FaultyWindows::getStdHandle(DWORD which) {
  const Role role = which == STD_INPUT_HANDLE ? Role::StandardInput : Role::StandardOutput;
  if (const auto failure = enter(Call::GetStdHandle, role))
    return failWith(failure->error, INVALID_HANDLE_VALUE);
  return which == STD_INPUT_HANDLE ? kStandardInput : which == STD_OUTPUT_HANDLE ? kStandardOutput : nullptr;
}

BOOL FaultyWindows::getConsoleMode(HANDLE handle, LPDWORD mode) {
  if (const auto failure = enter(Call::GetConsoleMode, roleOf(handle))) return failWith(failure->error);
  if (!console_ || !isStandard(handle)) return failWith(ERROR_INVALID_HANDLE);
  *mode = handle == kStandardInput ? inputMode_ : outputMode_;
  return TRUE;
}

BOOL FaultyWindows::setConsoleMode(HANDLE handle, DWORD mode) {
  if (const auto failure = enter(Call::SetConsoleMode, roleOf(handle))) {
    consoleGone_ = true;
    return failWith(failure->error);
  }
  if (!console_ || !isStandard(handle)) return failWith(ERROR_INVALID_HANDLE);
  (handle == kStandardInput ? inputMode_ : outputMode_) = mode;
  return TRUE;
}

// The console shows UTF-16; the run's texts are ASCII.
BOOL FaultyWindows::writeConsole(HANDLE handle, const VOID* text, DWORD count, LPDWORD written) {
  if (const auto failure = enter(Call::WriteConsoleW, roleOf(handle), 0, count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  if (!console_ || handle != kStandardOutput) return failWith(ERROR_INVALID_HANDLE);
  const auto* units = static_cast<const wchar_t*>(text);
  for (DWORD i = 0; i < count; ++i) printed_ += units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
  *written = count;
  return TRUE;
}

BOOL FaultyWindows::getScreenBufferInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (const auto failure = enter(Call::GetConsoleScreenBufferInfo, roleOf(handle)))
    return failWith(failure->error);
  if (!console_ || handle != kStandardOutput) return failWith(ERROR_INVALID_HANDLE);
  *info = CONSOLE_SCREEN_BUFFER_INFO{};
  info->dwSize = {80, 25};
  info->dwCursorPosition = {0, 0};
  return TRUE;
}

// The console is cmd's as well as the program's: started from a prompt.
DWORD FaultyWindows::getConsoleProcessList(LPDWORD list, DWORD room) {
  if (const auto failure = enter(Call::GetConsoleProcessList, Role::Other))
    return failWith<DWORD>(failure->error);
  if (!console_) return failWith<DWORD>(ERROR_INVALID_HANDLE);
  if (room >= 2) list[0] = list[1] = 1;
  return 2;
}

BOOL FaultyWindows::flushConsoleInput(HANDLE handle) {
  if (const auto failure = enter(Call::FlushConsoleInputBuffer, roleOf(handle)))
    return failWith(failure->error);
  return console_ && handle == kStandardInput ? TRUE : failWith(ERROR_INVALID_HANDLE);
}

// A key pressed.
BOOL FaultyWindows::readConsoleInput(HANDLE handle, PINPUT_RECORD records, DWORD room, LPDWORD got) {
  if (const auto failure = enter(Call::ReadConsoleInputW, roleOf(handle))) return failWith(failure->error);
  if (!console_ || handle != kStandardInput || room == 0) return failWith(ERROR_INVALID_HANDLE);
  records[0] = INPUT_RECORD{};
  records[0].EventType = KEY_EVENT;
  records[0].Event.KeyEvent.bKeyDown = TRUE;
  records[0].Event.KeyEvent.uChar.UnicodeChar = L'x';
  *got = 1;
  return TRUE;
}

// The console's input is ready at once.
DWORD FaultyWindows::waitForMultipleObjects(DWORD count, const HANDLE* handles) {
  if (const auto failure = enter(Call::WaitForMultipleObjects, Role::Other)) {
    return failWith<DWORD>(failure->error, WAIT_FAILED);
  }
  return count > 0 && handles[0] == kStandardInput ? WAIT_OBJECT_0
                                                   : failWith<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
}

HANDLE FaultyWindows::createEvent() {
  if (const auto failure = enter(Call::CreateEventW, Role::Other))
    return failWith<HANDLE>(failure->error, nullptr);
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) handles_[event] = Role::Other;
  return event;
}

BOOL FaultyWindows::setEvent(HANDLE event) {
  if (const auto failure = enter(Call::SetEvent, Role::Other)) return failWith(failure->error);
  return ::SetEvent(event);
}

BOOL FaultyWindows::beep() {
  if (const auto failure = enter(Call::Beep, Role::Other)) return failWith(failure->error);
  return TRUE;
}

// Recorded, not made: the test process keeps its own error mode.
UINT FaultyWindows::setErrorMode(UINT mode) {
  enter(Call::SetErrorMode, Role::Other);
  errorBoxesOff_ = (mode & SEM_FAILCRITICALERRORS) != 0;
  return 0;
}

// Recorded, not made: the test process keeps its own handling of breaks.
BOOL FaultyWindows::setConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL) {
  if (const auto failure = enter(Call::SetConsoleCtrlHandler, Role::Other)) return failWith(failure->error);
  return TRUE;
}

int runOn(FaultyWindows& system, std::string_view typed, std::size_t buffer, const sweep::Program& program) {
  static WindowsRun run;  // as the program's own, which is static too
  startWindows(run, typed, system.calls());
  const ExitStatus status = sweep::runProgram(program, windowsPlatform(run), typed.size(), buffer);
  endWindows(run);
  return static_cast<int>(status);
}

}  // namespace harpfold::windows::test
