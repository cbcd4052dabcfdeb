#include "platform/windows/windows_platform.h"

#include <cstring>

#include "helpers/ascii.h"
#include "helpers/name_rule.h"

namespace harpfold::windows {
namespace {

// The longest name the wide API takes (with the \\?\ prefix), in UTF-8
// bytes once completed; each byte gives at most one UTF-16 unit.
constexpr std::size_t kNameCapacity = 32767 - 8;
// Past this the plain form hits MAX_PATH and the long form is used.
constexpr std::size_t kPlainNameLimit = 247;
constexpr FileHandle kNoFile{-1};

WindowsRun& runOf(void* self) { return *static_cast<WindowsRun*>(self); }

// The one translation of a Win32 error code into the core's terms.
Fault faultFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return Fault::NoSuchFile;
    case ERROR_PATH_NOT_FOUND: return Fault::PathNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return Fault::BadFileName;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Fault::SharingViolation;
    case ERROR_WRITE_PROTECT: return Fault::WriteProtected;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Fault::DiskFull;
    case ERROR_NOT_READY: return Fault::DriveNotReady;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return Fault::DriveFailure;
    case ERROR_WRITE_FAULT: return Fault::WriteFault;
    case ERROR_BAD_UNIT: return Fault::UnknownUnit;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return Fault::UnknownMedia;
    default:  // ERROR_ACCESS_DENIED, ERROR_TOO_MANY_OPEN_FILES and the rest
      return Fault::AccessDenied;
  }
}

// The fault of a request that is not the one that finds the named file:
// its error never reads as a missing file, which the input check would
// take for an input that is not there, but as `instead`.
Fault faultBesidesFinding(DWORD error, Fault instead) {
  const Fault fault = faultFromError(error);
  return fault == Fault::NoSuchFile ? instead : fault;
}

// Scratch for one name at a time: the run is single-threaded and no two
// names are ever completed at once.
char utf8Scratch[kNameCapacity + 1];
char completedScratch[kNameCapacity + 1];
wchar_t wideScratch[kNameCapacity + 16];

// UTF-16 to UTF-8 into `utf8Scratch`; empty when it does not fit.
std::string_view toUtf8(const wchar_t* text, DWORD length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8Scratch,
                                    static_cast<int>(sizeof utf8Scratch), nullptr, nullptr);
  return n > 0 ? std::string_view{utf8Scratch, static_cast<std::size_t>(n)} : std::string_view{};
}

// A completed directory name split into its root ("C:\" or "\\server\share\")
// and the components under it.
struct RootedPath {
  std::string_view root;
  std::string_view under;
};

RootedPath splitRoot(std::string_view path) {
  std::size_t rootLength = 0;
  if (path.size() >= 2 && path[1] == ':') {
    rootLength = path.size() >= 3 && isNameSeparator(path[2]) ? 3 : 2;
  } else if (path.size() >= 2 && isNameSeparator(path[0]) && isNameSeparator(path[1])) {
    // \\server\share\ is the root of a network name.
    std::size_t separators = 0;
    rootLength = path.size();
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (isNameSeparator(path[i]) && ++separators == 2) {
        rootLength = i + 1;
        break;
      }
    }
  }
  // Split by hand: substr's range check would bring the C++ exception machinery into the program.
  return {{path.data(), rootLength}, {path.data() + rootLength, path.size() - rootLength}};
}

bool isReservedDevice(std::string_view base) {
  constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices) {
    if (equalIgnoringCase(base, device)) return true;
  }
  if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
  const std::string_view stem{base.data(), 3};
  return equalIgnoringCase(stem, "COM") || equalIgnoringCase(stem, "LPT");
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any case and with any
// extension, name a device in every directory; only the long form of a name
// reaches a disk file of that name, and would create one. They are refused
// as a device is, whatever the name's length. Windows' own rule: a POSIX
// host has no such names, and DOS opens the device itself under one.
bool namesDevice(std::string_view completed) {
  std::size_t start = completed.size();
  while (start > 0 && !isNameSeparator(completed[start - 1])) --start;
  std::size_t end = start;
  while (end < completed.size() && completed[end] != '.') ++end;
  while (end > start && completed[end - 1] == ' ') --end;
  return isReservedDevice({completed.data() + start, end - start});
}

// Applies the file-name rule to the core's `name` and completes it with the
// drive and its current directory, in UTF-8, into `out`.
Fault completeName(const SystemCalls& calls, std::string_view name, std::span<char> out,
                   std::string_view& completed) {
  const DriveSplit split = splitDrive(name);
  const bool absolute = isAbsoluteName(split.rest);

  char root[4] = {split.drive, ':', '\\', '\0'};
  std::string_view rootText;
  std::string_view current;
  // A current directory that cannot be read is a directory of the name missing.
  if (split.drive != 0) {
    const wchar_t driveRoot[4] = {static_cast<wchar_t>(split.drive), L':', L'\\', L'\0'};
    if (calls.GetDriveTypeW(driveRoot) == DRIVE_NO_ROOT_DIR) return Fault::NoSuchDrive;
    rootText = {root, 3};
    if (!absolute) {
      const wchar_t drive[3] = {driveRoot[0], L':', L'\0'};
      const DWORD n = calls.GetFullPathNameW(drive, kNameCapacity, wideScratch, nullptr);
      if (n == 0 || n >= kNameCapacity) return faultBesidesFinding(GetLastError(), Fault::PathNotFound);
      current = splitRoot(toUtf8(wideScratch, n)).under;
    }
  } else {
    const DWORD n = calls.GetCurrentDirectoryW(kNameCapacity, wideScratch);
    if (n == 0 || n >= kNameCapacity) return faultBesidesFinding(GetLastError(), Fault::PathNotFound);
    const RootedPath here = splitRoot(toUtf8(wideScratch, n));
    if (here.root.empty()) return Fault::PathNotFound;
    rootText = here.root;
    current = absolute ? std::string_view{} : here.under;
  }

  const NameRules rules{NameSpace::Host, kNameCapacity - 8, kHostComponentLimit, '\\'};
  const Resolution resolution = resolveFileName(split.rest, rootText, current, rules, out);
  if (resolution.verdict == NameVerdict::NamesDirectory) return Fault::AccessDenied;
  if (resolution.verdict != NameVerdict::Resolved) return Fault::BadFileName;
  if (namesDevice(resolution.completed)) return Fault::AccessDenied;
  completed = resolution.completed;
  return Fault::None;
}

// A completed name as the wide API wants it, in `wideScratch`. Short names
// keep the system's usual reading (a trailing dot ignored, as DOS does);
// only a name past MAX_PATH needs the long form.
Fault toWidePath(std::string_view completed, const wchar_t*& path) {
  std::size_t at = 0;
  std::string_view text = completed;
  if (completed.size() > kPlainNameLimit) {
    const bool network = completed.size() >= 2 && completed[0] == '\\' && completed[1] == '\\';
    const wchar_t* prefix = network ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    for (; prefix[at] != L'\0'; ++at) wideScratch[at] = prefix[at];
    if (network) text = {completed.data() + 2, completed.size() - 2};
  }
  const int room = static_cast<int>(sizeof wideScratch / sizeof wideScratch[0] - at - 1);
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    wideScratch + at, room);
  if (n <= 0) return Fault::BadFileName;
  wideScratch[at + static_cast<std::size_t>(n)] = L'\0';
  path = wideScratch;
  return Fault::None;
}

// The core's `name` as the wide API wants it.
Fault widePath(const SystemCalls& calls, std::string_view name, const wchar_t*& path) {
  std::string_view completed;
  if (const Fault fault = completeName(calls, name, completedScratch, completed); fault != Fault::None) {
    return fault;
  }
  return toWidePath(completed, path);
}

HANDLE handleOf(WindowsRun& run, FileHandle file) {
  if (file.value < 0 || static_cast<std::size_t>(file.value) >= kFileSlots) return INVALID_HANDLE_VALUE;
  return run.files[file.value];
}

// Keeps `handle` when it is a file on a disk (not NUL, CON or a pipe).
OpenResult adopt(WindowsRun& run, HANDLE handle, bool fresh) {
  SetLastError(NO_ERROR);
  const DWORD type = run.calls->GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A type the system could not read is its error's; any other is no file.
    const DWORD error = type == FILE_TYPE_UNKNOWN ? GetLastError() : NO_ERROR;
    run.calls->CloseHandle(handle);
    return {error != NO_ERROR ? faultBesidesFinding(error, Fault::AccessDenied) : Fault::AccessDenied,
            kNoFile};
  }
  for (std::size_t slot = 0; slot < kFileSlots; ++slot) {
    if (run.files[slot] != INVALID_HANDLE_VALUE) continue;
    run.files[slot] = handle;
    run.fresh[slot] = fresh;
    return {Fault::None, {static_cast<std::int32_t>(slot)}};
  }
  run.calls->CloseHandle(handle);
  return {Fault::AccessDenied, kNoFile};
}

bool isFresh(const WindowsRun& run, FileHandle file) {
  return file.value >= 0 && static_cast<std::size_t>(file.value) < kFileSlots &&
         run.fresh[static_cast<std::size_t>(file.value)];
}

void markWritten(WindowsRun& run, FileHandle file) {
  if (isFresh(run, file)) run.fresh[static_cast<std::size_t>(file.value)] = false;
}

constexpr DWORD kShareOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The output is the run's alone while it is written: a second run into the
// same file is refused rather than mixing its bytes in.
constexpr DWORD kShareOutput = FILE_SHARE_READ;

// Standard output's device. A console is given UTF-16, so that a name
// outside ASCII shows as typed whatever the console's code page; anything
// else gets the raw bytes, and what cannot be written is lost, as on DOS.
std::size_t sendToStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  WindowsRun& run = runOf(self);
  std::size_t length = bytes.size();
  if (run.standardOutput == nullptr) return length;  // none to write to: lost
  if (run.outputIsConsole) {
    // A UTF-8 sequence cut by the buffer's end waits for its other bytes.
    std::size_t start = length;
    while (start > 0 && (bytes[start - 1] & 0xC0) == 0x80 && length - start < 3) --start;
    if (start > 0 && bytes[start - 1] >= 0xC0) {
      const std::uint8_t lead = bytes[start - 1];
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (length - (start - 1) < need) length = start - 1;
    }
    static wchar_t wide[kOutputBufferSize];
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<int>(length), wide, static_cast<int>(kOutputBufferSize));
    DWORD written = 0;
    if (n > 0) run.calls->WriteConsoleW(run.standardOutput, wide, static_cast<DWORD>(n), &written, nullptr);
    return length;
  }
  std::size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    if (!run.calls->WriteFile(run.standardOutput, bytes.data() + done, static_cast<DWORD>(length - done),
                              &written, nullptr) ||
        written == 0) {
      break;
    }
    done += written;
  }
  return length;
}

// The console's own wrap at the last column, on or off; the bytes already
// buffered are shown under the mode they were written for.
void setConsoleWrap(WindowsRun& run, bool on) {
  if (!run.outputIsConsole || run.consoleWraps == on) return;
  flushOutput(run.output);
  const DWORD mode = run.savedOutputMode | ENABLE_PROCESSED_OUTPUT;
  run.calls->SetConsoleMode(run.standardOutput, on ? mode | ENABLE_WRAP_AT_EOL_OUTPUT
                                                   : mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  run.consoleWraps = on;
}

// Set while the key prompt waits: a break typed then is the key. The
// handler runs on a thread of its own, with the calls of the run that set it.
HANDLE breakAsKey = nullptr;
const SystemCalls* breakCalls = nullptr;

BOOL WINAPI ignoreBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (breakAsKey != nullptr) breakCalls->SetEvent(breakAsKey);
  return TRUE;
}

// The services, in the order of `Platform`.

std::string_view windowsCommandTail(void* self) { return runOf(self).commandTail; }

bool windowsIsConsole(void* self, StandardHandle handle) {
  WindowsRun& run = runOf(self);
  DWORD mode = 0;
  return run.calls->GetConsoleMode(handle == StandardHandle::Input ? run.standardInput : run.standardOutput,
                                   &mode) != 0;
}

void windowsWriteStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  putOutput(runOf(self).output, bytes);
}

// Direct output ignores the screen's columns: on a console it wraps where
// the console does, and the bell is sounded rather than shown.
void windowsDirectConsoleOutput(void* self, std::uint8_t character) {
  WindowsRun& run = runOf(self);
  setConsoleWrap(run, true);
  if (run.outputIsConsole && character == 0x07) {
    flushOutput(run.output);
    run.calls->Beep(800, 200);
    return;
  }
  putLineOutput(run.output, character);
}

// Ctrl-C is read as a key like any other (the console's own handling of it
// is off for the wait); Ctrl-Break, which the console always signals,
// reaches the break handler, which ends the wait too.
void windowsFlushKeyboardAndReadKey(void* self) {
  WindowsRun& run = runOf(self);
  const SystemCalls& calls = *run.calls;
  flushOutput(run.output);
  DWORD savedMode = 0;
  const bool haveMode = calls.GetConsoleMode(run.standardInput, &savedMode) != 0;
  if (haveMode)
    calls.SetConsoleMode(run.standardInput, savedMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  breakAsKey = calls.CreateEventW(nullptr, TRUE, FALSE, nullptr);
  calls.FlushConsoleInputBuffer(run.standardInput);
  const HANDLE wakers[2] = {run.standardInput, breakAsKey};
  const DWORD wakerCount = breakAsKey != nullptr ? 2 : 1;
  for (;;) {
    // A break, or a console that cannot be waited on, ends the wait.
    if (calls.WaitForMultipleObjects(wakerCount, wakers, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!calls.ReadConsoleInputW(run.standardInput, &record, 1, &count)) break;  // no console to wait on
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  if (breakAsKey != nullptr) {
    const HANDLE event = breakAsKey;
    breakAsKey = nullptr;
    calls.CloseHandle(event);
  }
  if (haveMode) calls.SetConsoleMode(run.standardInput, savedMode);
}

// A console that lists this process alone was made for it (Explorer,
// "Send to", a shortcut) and closes with it; one shared with cmd lists cmd
// as well.
bool windowsConsoleIsOwn(void* self) {
  DWORD processes[2];
  return runOf(self).calls->GetConsoleProcessList(processes, 2) == 1;
}

std::uint32_t windowsScreenColumns(void* self) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  WindowsRun& run = runOf(self);
  if (!run.calls->GetConsoleScreenBufferInfo(run.standardOutput, &info) || info.dwSize.X <= 0) return 0;
  return static_cast<std::uint32_t>(info.dwSize.X);
}

std::uint32_t windowsCursorColumn(void* self) {
  WindowsRun& run = runOf(self);
  flushOutput(run.output);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!run.calls->GetConsoleScreenBufferInfo(run.standardOutput, &info) || info.dwCursorPosition.X < 0)
    return 0;
  return static_cast<std::uint32_t>(info.dwCursorPosition.X) + 1;
}

// With the console's own wrap off a character in the last column leaves the
// cursor there, as the core expects of the screen.
void windowsScreenShow(void* self, std::uint8_t character) {
  WindowsRun& run = runOf(self);
  setConsoleWrap(run, false);
  putOutput(run.output, character);
}

void windowsScreenLineEnd(void* self) {
  WindowsRun& run = runOf(self);
  setConsoleWrap(run, false);
  putOutput(run.output, 0x0D);
  putOutput(run.output, 0x0A);
}

OpenResult windowsOpen(void* self, std::string_view name, Access access) {
  WindowsRun& run = runOf(self);
  const wchar_t* path = nullptr;
  const Fault fault = widePath(*run.calls, name, path);
  if (fault != Fault::None) return {fault, kNoFile};
  const DWORD desired = access == Access::ReadOnly ? GENERIC_READ : GENERIC_WRITE;
  const HANDLE handle =
      run.calls->CreateFileW(path, desired, access == Access::ReadOnly ? kShareOthers : kShareOutput, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {faultFromError(GetLastError()), kNoFile};
  return adopt(run, handle, false);
}

OpenResult windowsCreate(void* self, std::string_view name) {
  // A new output is spelled as the command line typed it; the system
  // matches the directories whatever their case.
  WindowsRun& run = runOf(self);
  const wchar_t* path = nullptr;
  const Fault fault = widePath(*run.calls, name, path);
  if (fault != Fault::None) return {fault, kNoFile};
  // CREATE_NEW: a file that appeared since the open is never emptied.
  const HANDLE handle = run.calls->CreateFileW(path, GENERIC_WRITE, kShareOutput, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The open found no file, so another program has made it since and
    // holds it: the same as finding it held.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return {Fault::SharingViolation, kNoFile};
    const Fault created = faultFromError(error);
    // Where a create finds no file to make, a directory is what is missing.
    return {created == Fault::NoSuchFile ? Fault::PathNotFound : created, kNoFile};
  }
  return adopt(run, handle, true);
}

SizeResult windowsFileSize(void* self, FileHandle file) {
  WindowsRun& run = runOf(self);
  LARGE_INTEGER size;
  if (!run.calls->GetFileSizeEx(handleOf(run, file), &size)) return {faultFromError(GetLastError()), 0};
  return {Fault::None, static_cast<std::uint64_t>(size.QuadPart)};
}

TransferResult windowsReadAt(void* self, FileHandle file, std::uint64_t offset,
                             std::span<std::uint8_t> into) {
  WindowsRun& run = runOf(self);
  const HANDLE handle = handleOf(run, file);
  std::size_t done = 0;
  while (done < into.size()) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const std::size_t left = into.size() - done;
    const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!run.calls->ReadFile(handle, into.data() + done, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;  // a positioned read past the end
      return {faultFromError(error), done};
    }
    if (got == 0) break;
    done += got;
  }
  return {Fault::None, done};
}

// One request: a short count with no error is the disk filling, and the
// core asks again for the rest, which then fails with the reason.
TransferResult windowsWrite(void* self, FileHandle file, std::span<const std::uint8_t> bytes) {
  WindowsRun& run = runOf(self);
  markWritten(run, file);
  const DWORD want = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!run.calls->WriteFile(handleOf(run, file), bytes.data(), want, &written, nullptr)) {
    return {faultFromError(GetLastError()), written};
  }
  return {Fault::None, written};
}

// A file this run has just created is empty, and its share mode lets no
// other program write it: the two calls would change nothing.
Fault windowsEmptyFile(void* self, FileHandle file) {
  WindowsRun& run = runOf(self);
  if (isFresh(run, file)) return Fault::None;
  const HANDLE handle = handleOf(run, file);
  LARGE_INTEGER start{};
  if (!run.calls->SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !run.calls->SetEndOfFile(handle)) {
    return faultFromError(GetLastError());
  }
  return Fault::None;
}

Fault windowsClose(void* self, FileHandle file) {
  WindowsRun& run = runOf(self);
  const HANDLE handle = handleOf(run, file);
  if (handle == INVALID_HANDLE_VALUE) return Fault::AccessDenied;
  run.files[file.value] = INVALID_HANDLE_VALUE;  // gone, whatever the system answers
  if (!run.calls->CloseHandle(handle)) return faultFromError(GetLastError());
  return Fault::None;
}

// One file, however it was named, when the volume and the file index agree;
// false when either cannot be read.
bool oneFile(const SystemCalls& calls, HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  if (!calls.GetFileInformationByHandle(a, &first) || !calls.GetFileInformationByHandle(b, &second))
    return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool windowsDesignatesFile(void* self, std::string_view name, FileHandle file) {
  WindowsRun& run = runOf(self);
  const wchar_t* path = nullptr;
  if (widePath(*run.calls, name, path) != Fault::None) return false;
  // Asking for no access at all reads the identity even of a file that
  // another program holds.
  const HANDLE named = run.calls->CreateFileW(path, 0, kShareOthers | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = oneFile(*run.calls, named, handleOf(run, file));
  run.calls->CloseHandle(named);
  return same;
}

bool windowsSameFile(void* self, FileHandle a, FileHandle b) {
  WindowsRun& run = runOf(self);
  return oneFile(*run.calls, handleOf(run, a), handleOf(run, b));
}

// A standard handle the process was not given, or one whose number names
// nothing open at start, is none: a file opened later could get that
// number, and console text would then land in the file.
HANDLE standardHandle(const SystemCalls& calls, DWORD which) {
  const HANDLE handle = calls.GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  SetLastError(NO_ERROR);
  if (calls.GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

}  // namespace

void startWindows(WindowsRun& run, std::string_view tail, const SystemCalls& calls) {
  run.calls = &calls;
  run.commandTail = tail;

  run.standardInput = standardHandle(calls, STD_INPUT_HANDLE);
  run.standardOutput = standardHandle(calls, STD_OUTPUT_HANDLE);
  run.outputIsConsole = calls.GetConsoleMode(run.standardOutput, &run.savedOutputMode) != 0;
  // As found; the first output that cares sets the mode it needs.
  run.consoleWraps = (run.savedOutputMode & ENABLE_WRAP_AT_EOL_OUTPUT) != 0;
  for (HANDLE& file : run.files) file = INVALID_HANDLE_VALUE;
  run.output = makeOutputBuffer(sendToStandardOutput, &run);

  // A failing drive comes back as an error code from the request that met
  // it; the system is only kept from asking the user first.
  calls.SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  breakCalls = &calls;
  calls.SetConsoleCtrlHandler(ignoreBreak, TRUE);
}

void endWindows(WindowsRun& run) {
  flushOutput(run.output);
  if (run.outputIsConsole) run.calls->SetConsoleMode(run.standardOutput, run.savedOutputMode);
}

bool namesExistingFile(const WindowsRun& run, const wchar_t* path) {
  const DWORD attributes = run.calls->GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Platform windowsPlatform(WindowsRun& run) {
  return Platform{
      .self = &run,
      .commandTail = windowsCommandTail,
      .isConsole = windowsIsConsole,
      .writeStandardOutput = windowsWriteStandardOutput,
      .directConsoleOutput = windowsDirectConsoleOutput,
      .flushKeyboardAndReadKey = windowsFlushKeyboardAndReadKey,
      .consoleIsOwn = windowsConsoleIsOwn,
      .screenColumns = windowsScreenColumns,
      .cursorColumn = windowsCursorColumn,
      .screenShow = windowsScreenShow,
      .screenLineEnd = windowsScreenLineEnd,
      .open = windowsOpen,
      .create = windowsCreate,
      .fileSize = windowsFileSize,
      .readAt = windowsReadAt,
      .write = windowsWrite,
      .emptyFile = windowsEmptyFile,
      .close = windowsClose,
      .designatesFile = windowsDesignatesFile,
      .sameFile = windowsSameFile,
      .dos = nullptr,
  };
}

}  // namespace harpfold::windows
