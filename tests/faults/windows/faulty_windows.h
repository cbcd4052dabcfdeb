// A Windows system for the real Windows layer to run on inside this
// process.
//
// Its table of requests (platform/windows/system_calls.h) passes every
// file request on to the real system, in the current directory, except the
// one a test fails; it answers the standard handles and the console
// itself (standard output captured, both handles a console of 80 columns
// or both files) and only records the process's error mode and break
// handler. All state lives in the object: one system a run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fault_plan.h"
#include "platform/windows/system_calls.h"

namespace harpfold::windows::test {

// The layer's requests, one for each entry of its table.
enum class Call : std::uint8_t {
  GetDriveTypeW,
  GetFullPathNameW,
  GetCurrentDirectoryW,
  GetFileAttributesW,
  CreateFileW,
  GetFileType,
  GetFileSizeEx,
  ReadFile,
  WriteFile,
  SetFilePointerEx,
  SetEndOfFile,
  GetFileInformationByHandle,
  CloseHandle,
  GetStdHandle,
  GetConsoleMode,
  SetConsoleMode,
  WriteConsoleW,
  GetConsoleScreenBufferInfo,
  GetConsoleProcessList,
  FlushConsoleInputBuffer,
  ReadConsoleInputW,
  WaitForMultipleObjects,
  CreateEventW,
  SetEvent,
  Beep,
  SetErrorMode,
  SetConsoleCtrlHandler,
};
inline constexpr std::size_t kCallCount = static_cast<std::size_t>(Call::SetConsoleCtrlHandler) + 1;
std::string_view callName(Call call);

// How a request fails: with `error` as the thread's last error, or (a
// transfer of two bytes or more) by moving half of what it was asked.
struct Failure {
  DWORD error;
  bool shortCount;
};

// What the handle or the name a request was about is to the run.
enum class Role : std::uint8_t {
  Input,     // opened for reading
  Output,    // opened for writing, or created
  Identity,  // opened with no access, to read which file a name designates
  StandardInput,
  StandardOutput,
  Other,
};

using Plan = sweep::FaultPlan<Call, Role, Failure>;
// A request the system failed.
using FiredCall = Plan::Fired;

class FaultyWindows {
 public:
  FaultyWindows();
  ~FaultyWindows();
  FaultyWindows(const FaultyWindows&) = delete;
  FaultyWindows& operator=(const FaultyWindows&) = delete;

  const SystemCalls& calls() const;

  // Fails the `n`th request `call` (from 1).
  void failCall(Call call, int n, Failure failure) { plan_.failCall(call, n, failure); }
  // Writes to files store at most this many bytes in all: the one that
  // finds too little room stores what fits, the next fails with
  // ERROR_DISK_FULL, as Windows does.
  void setFreeBytes(std::uint64_t bytes) { freeBytes_ = bytes; }
  // Both standard handles one console of 80 columns, which answers the key
  // wait with a key; else both are files.
  void setConsole(bool console) { console_ = console; }

  const std::string& console() const { return printed_; }
  const std::optional<FiredCall>& fired() const { return plan_.fired(); }
  bool reached() const { return plan_.reached(); }
  // Why the run did not end cleanly, one line each: a handle left open,
  // the console's modes not put back, no box of the system's kept away.
  std::string unclean() const;

  // The requests, as the table's entries make them.
  UINT getDriveType(LPCWSTR root);
  DWORD getFullPathName(LPCWSTR name, DWORD room, LPWSTR into, LPWSTR* part);
  DWORD getCurrentDirectory(DWORD room, LPWSTR into);
  DWORD getFileAttributes(LPCWSTR name);
  HANDLE createFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  DWORD getFileType(HANDLE handle);
  BOOL getFileSize(HANDLE handle, PLARGE_INTEGER size);
  BOOL readFile(HANDLE handle, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED at);
  BOOL writeFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED at);
  BOOL setFilePointer(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
  BOOL setEndOfFile(HANDLE handle);
  BOOL getFileInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);
  BOOL closeHandle(HANDLE handle);
  HANDLE getStdHandle(DWORD which);
  BOOL getConsoleMode(HANDLE handle, LPDWORD mode);
  BOOL setConsoleMode(HANDLE handle, DWORD mode);
  BOOL writeConsole(HANDLE handle, const VOID* text, DWORD count, LPDWORD written);
  BOOL getScreenBufferInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info);
  DWORD getConsoleProcessList(LPDWORD list, DWORD room);
  BOOL flushConsoleInput(HANDLE handle);
  BOOL readConsoleInput(HANDLE handle, PINPUT_RECORD records, DWORD room, LPDWORD got);
  DWORD waitForMultipleObjects(DWORD count, const HANDLE* handles);
  HANDLE createEvent();
  BOOL setEvent(HANDLE event);
  BOOL beep();
  UINT setErrorMode(UINT mode);
  BOOL setConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

 private:
  // Counts the request; the failure to give it, if it is the one to fail
  // and the failure fits it.
  std::optional<Failure> enter(Call call, Role role, std::uint64_t offset = 0, std::size_t count = 0,
                               bool creates = false);
  Role roleOf(HANDLE handle) const;
  bool outputOpen() const;
  std::uint64_t positionOf(HANDLE handle) const;

  Plan plan_;
  std::optional<std::uint64_t> freeBytes_;
  std::uint64_t stored_ = 0;
  bool console_ = false;
  bool consoleGone_ = false;  // a console request failed: its modes are past checking
  DWORD inputMode_;
  DWORD outputMode_;
  bool errorBoxesOff_ = false;
  bool created_ = false;
  std::map<HANDLE, Role> handles_;
  std::string printed_;
};

// One run of `program` over the real Windows layer on `system`, with
// `typed` as its command tail and a copy buffer of `buffer` bytes: the
// start, the run and the end as the program's `main` makes them. Returns
// the exit status.
int runOn(FaultyWindows& system, std::string_view typed, std::size_t buffer, const sweep::Program& program);

}  // namespace harpfold::windows::test
