#include "platform/dos/dos_platform.h"

#include "helpers/name_rule.h"
#include "runtime/tunables.h"

namespace harpfold::dos {
namespace {

constexpr std::int32_t kNoHandle = -1;
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr SystemVersion kFailAnswerVersion{3, 10};

DosRun& runOf(void* self) { return *static_cast<DosRun*>(self); }

// INT 21h; `memory` is what DS:DX or DS:SI points at, whose near offset
// the caller has put in that register too.
bool int21(DosRun& run, Registers& r, void* memory = nullptr) {
  return run.calls.dos(run.calls.self, r, memory);
}

void int10(const DosRun& run, Registers& r) { run.calls.video(run.calls.self, r); }

// A request that takes nothing but AX and DX; DX and AX as it returns them.
std::uint32_t callDos(DosRun& run, std::uint16_t ax, std::uint16_t dx = 0) {
  Registers r{ax, 0, 0, dx, 0, 0};
  int21(run, r);
  return (std::uint32_t{r.dx} << 16) | r.ax;
}

// The near offset of memory in the program's one segment; on the host it
// means nothing, and the simulated machine goes by the pointer instead.
std::uint16_t offsetOf(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The one translation of a DOS error code into the core's terms.
Fault faultFromDosError(std::uint16_t code) {
  switch (code) {
    case 0x02: return Fault::NoSuchFile;
    // The same fault as 0Fh's, which stays apart for the reason given.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case 0x03: return Fault::PathNotFound;
    // An invalid drive reaches a file request only with a name from its
    // root: no current directory was needed.
    case 0x0F: return Fault::PathNotFound;
    case 0x13: return Fault::WriteProtected;
    case 0x15: return Fault::DriveNotReady;
    case 0x20:
    case 0x21: return Fault::SharingViolation;
    default: return Fault::AccessDenied;  // 04h no handle, 05h denied, and the rest
  }
}

DriveProblem problemFromCriticalCode(std::uint8_t code) {
  switch (code) {
    case 0x00: return DriveProblem::WriteProtected;
    case 0x01: return DriveProblem::UnknownUnit;
    case 0x02: return DriveProblem::NotReady;
    case 0x07: return DriveProblem::UnknownMedia;
    case 0x0A: return DriveProblem::WriteFault;
    default: return DriveProblem::Other;
  }
}

// A request failed through the critical-error handler: the core decides.
Fault deviceFailure(DosRun& run) {
  DeviceFailure failure{problemFromCriticalCode(static_cast<std::uint8_t>(run.calls.critical->code & 0xFF)),
                        false};
  if (run.version.major >= 3) {
    const std::uint16_t extended = static_cast<std::uint16_t>(callDos(run, 0x5900));
    failure.sharingOrLockViolation = extended == 0x20 || extended == 0x21;
  }
  if (run.handler.decide == nullptr) return Fault::DriveFailure;
  // What DOS buffered for a write-protected disk is dropped before the answer.
  if (failure.problem == DriveProblem::WriteProtected) callDos(run, 0x0D00);
  return run.handler.decide(run.handler.context, failure);
}

// Runs one file request; a failure comes back in the core's terms.
Fault request(DosRun& run, Registers& r, void* memory = nullptr) {
  run.calls.critical->seen = 0;
  if (!int21(run, r, memory)) return Fault::None;
  if (run.calls.critical->seen != 0) return deviceFailure(run);
  return faultFromDosError(r.ax);
}

// Applies the file-name rule before DOS sees the name, and completes it with
// the current drive and that drive's current directory into `out`: DOS
// itself would take wildcards and over-long components as they come.
Fault completeName(DosRun& run, std::string_view name, std::span<char> out, std::string_view& completed) {
  const DriveSplit split = splitDrive(name);
  char drive = split.drive;
  if (drive == 0) drive = static_cast<char>('A' + (callDos(run, 0x1900) & 0xFF));
  char current[64 + 1] = {};
  std::string_view currentDirectory;
  if (!isAbsoluteName(split.rest)) {
    Registers r{0x4700, 0, 0, static_cast<std::uint16_t>(drive - 'A' + 1), offsetOf(current), 0};
    run.calls.critical->seen = 0;
    if (int21(run, r, current)) {
      return run.calls.critical->seen != 0 ? deviceFailure(run) : Fault::NoSuchDrive;
    }
    std::size_t length = 0;
    while (length < 64 && current[length] != '\0') ++length;
    currentDirectory = {current, length};
  }
  const char root[3] = {drive, ':', '\\'};
  const NameRules rules{NameSpace::Dos, 129, 0, '\\'};
  const Resolution resolution =
      resolveFileName(split.rest, {root, sizeof root}, currentDirectory, rules, out);
  if (resolution.verdict == NameVerdict::NamesDirectory) return Fault::AccessDenied;
  if (resolution.verdict != NameVerdict::Resolved) return Fault::BadFileName;
  completed = resolution.completed;
  return Fault::None;
}

// The core's `name` as DOS takes it: completed, NUL-terminated.
Fault dosPath(DosRun& run, std::string_view name, char (&path)[kPathCapacity]) {
  std::string_view completed;
  if (const Fault fault = completeName(run, name, {path, kPathCapacity - 1}, completed);
      fault != Fault::None) {
    return fault;
  }
  path[completed.size()] = '\0';
  return Fault::None;
}

void remember(DosRun& run, std::int32_t handle, const char* path, bool fresh) {
  for (OpenName& slot : run.names) {
    if (slot.handle != kNoHandle) continue;
    slot.handle = handle;
    slot.fresh = fresh;
    std::size_t i = 0;
    for (; path[i] != '\0'; ++i) slot.path[i] = path[i];
    slot.path[i] = '\0';
    return;
  }
}

OpenName* slotOf(DosRun& run, FileHandle file) {
  for (OpenName& slot : run.names) {
    if (slot.handle == file.value) return &slot;
  }
  return nullptr;
}

const OpenName* nameOf(const DosRun& run, std::int32_t handle) {
  for (const OpenName& slot : run.names) {
    if (slot.handle == handle) return &slot;
  }
  return nullptr;
}

Fault seek(DosRun& run, FileHandle file, std::uint8_t origin, std::uint32_t offset, std::uint32_t& at) {
  Registers r{static_cast<std::uint16_t>(0x4200 | origin),
              static_cast<std::uint16_t>(file.value),
              static_cast<std::uint16_t>(offset >> 16),
              static_cast<std::uint16_t>(offset),
              0,
              0};
  const Fault fault = request(run, r);
  at = (std::uint32_t{r.dx} << 16) | r.ax;
  return fault;
}

// The services every platform has, in the order of `Platform`.

std::string_view dosCommandTail(void* self) {
  const char* tail = reinterpret_cast<const char*>(runOf(self).calls.psp + 0x81);
  std::size_t length = 0;
  while (length < kTailCapacity && tail[length] != '\r') ++length;
  return {tail, length};
}

// The console device reports bit 7 (a device) and bit 0 or 1 (its input or
// output); NUL and a printer are devices without them.
bool dosIsConsole(void* self, StandardHandle handle) {
  Registers r{0x4400, static_cast<std::uint16_t>(handle == StandardHandle::Output ? 1 : 0), 0, 0, 0, 0};
  if (int21(runOf(self), r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & 0x03) != 0;
}

void dosWriteStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  Registers r{0x4000, 1, static_cast<std::uint16_t>(bytes.size()), offsetOf(bytes.data()), 0, 0};
  int21(runOf(self), r, const_cast<std::uint8_t*>(bytes.data()));
}

void dosDirectConsoleOutput(void* self, std::uint8_t character) { callDos(runOf(self), 0x0600, character); }

void dosFlushKeyboardAndReadKey(void* self) { callDos(runOf(self), 0x0C07); }

std::uint32_t dosScreenColumns(void* self) {
  DosRun& run = runOf(self);
  Registers r{0x0F00, 0, 0, 0, 0, 0};
  int10(run, r);
  run.columns = static_cast<std::uint8_t>(r.ax >> 8);
  run.videoPage = static_cast<std::uint8_t>(r.bx >> 8);
  return run.columns;
}

Registers cursor(const DosRun& run) {
  Registers r{0x0300, static_cast<std::uint16_t>(run.videoPage << 8), 0, 0, 0, 0};
  int10(run, r);
  return r;
}

void moveCursor(const DosRun& run, std::uint8_t row, std::uint8_t column) {
  Registers r{0x0200, static_cast<std::uint16_t>(run.videoPage << 8),
              0,      static_cast<std::uint16_t>((row << 8) | column),
              0,      0};
  int10(run, r);
}

std::uint32_t dosCursorColumn(void* self) { return (cursor(runOf(self)).dx & 0xFF) + 1u; }

void dosScreenShow(void* self, std::uint8_t character) {
  const DosRun& run = runOf(self);
  Registers show{static_cast<std::uint16_t>(0x0A00 | character),
                 static_cast<std::uint16_t>(run.videoPage << 8),
                 1,
                 0,
                 0,
                 0};
  int10(run, show);
  const Registers at = cursor(run);
  const auto row = static_cast<std::uint8_t>(at.dx >> 8);
  const auto column = static_cast<std::uint8_t>(at.dx);
  if (column + 1u < run.columns) moveCursor(run, row, static_cast<std::uint8_t>(column + 1));
}

void dosScreenLineEnd(void* self) {
  const DosRun& run = runOf(self);
  std::uint8_t lastRow = run.calls.biosData(run.calls.self, 0x84);  // rows less one; set by EGA and later
  if (lastRow == 0) lastRow = 24;
  const auto row = static_cast<std::uint8_t>(cursor(run).dx >> 8);
  if (row < lastRow) {
    moveCursor(run, static_cast<std::uint8_t>(row + 1), 0);
    return;
  }
  Registers scroll{
      0x0601, static_cast<std::uint16_t>(kBlankAttribute << 8),
      0,      static_cast<std::uint16_t>((lastRow << 8) | static_cast<std::uint8_t>(run.columns - 1)),
      0,      0};
  int10(run, scroll);
  moveCursor(run, lastRow, 0);
}

constexpr std::uint16_t kCreate = 0x3C00;  // no attributes

// Opens or creates (`function` 3Dxxh or kCreate) the file
// `name` and remembers the name it was opened under.
OpenResult openByName(DosRun& run, std::string_view name, std::uint16_t function) {
  char path[kPathCapacity];
  Fault fault = dosPath(run, name, path);
  if (fault != Fault::None) return {fault, {kNoHandle}};
  Registers r{function, 0, 0, offsetOf(path), 0, 0};
  fault = request(run, r, path);
  if (fault != Fault::None) return {fault, {kNoHandle}};
  remember(run, r.ax, path, function == kCreate);
  return {Fault::None, {r.ax}};
}

// Mode 0 reads only, mode 1 writes only; neither empties the file. The
// output is opened denying others the right to write (sharing bits 20h), so
// that no other program, a second run included, writes into it while it is
// made; DOS enforces that where sharing is loaded (SHARE, a network). Before
// DOS 3.0 there are no access modes: the open is refused unasked.
OpenResult dosOpen(void* self, std::string_view name, Access access) {
  DosRun& run = runOf(self);
  if (!versionAtLeast(run.version, kAccessModesVersion)) return {Fault::AccessModesUnavailable, {kNoHandle}};
  return openByName(run, name, access == Access::WriteOnly ? 0x3D21 : 0x3D00);
}

OpenResult dosCreate(void* self, std::string_view name) { return openByName(runOf(self), name, kCreate); }

SizeResult dosFileSize(void* self, FileHandle file) {
  std::uint32_t end = 0;
  const Fault fault = seek(runOf(self), file, 2, 0, end);
  return {fault, end};
}

TransferResult dosReadAt(void* self, FileHandle file, std::uint64_t offset, std::span<std::uint8_t> into) {
  DosRun& run = runOf(self);
  std::uint32_t at = 0;
  const auto position = offset > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(offset);
  Fault fault = seek(run, file, 0, position, at);
  if (fault != Fault::None) return {fault, 0};
  const std::size_t want = into.size() > 0xFFFF ? 0xFFFF : into.size();
  Registers r{0x3F00,
              static_cast<std::uint16_t>(file.value),
              static_cast<std::uint16_t>(want),
              offsetOf(into.data()),
              0,
              0};
  fault = request(run, r, into.data());
  return {fault, fault == Fault::None ? r.ax : 0u};
}

TransferResult dosWrite(void* self, FileHandle file, std::span<const std::uint8_t> bytes) {
  if (OpenName* slot = slotOf(runOf(self), file)) slot->fresh = false;
  const std::size_t want = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
  Registers r{0x4000,
              static_cast<std::uint16_t>(file.value),
              static_cast<std::uint16_t>(want),
              offsetOf(bytes.data()),
              0,
              0};
  const Fault fault = request(runOf(self), r, const_cast<std::uint8_t*>(bytes.data()));
  return {fault, fault == Fault::None ? r.ax : 0u};
}

// A write of no bytes cuts the file at the position. A file this run has
// just created is empty already, and DOS runs one program at a time: the
// two requests would change nothing.
Fault dosEmptyFile(void* self, FileHandle file) {
  DosRun& run = runOf(self);
  const OpenName* slot = slotOf(run, file);
  if (slot != nullptr && slot->fresh) return Fault::None;
  std::uint32_t at = 0;
  const Fault fault = seek(run, file, 0, 0, at);
  if (fault != Fault::None) return fault;
  Registers r{0x4000, static_cast<std::uint16_t>(file.value), 0, 0, 0, 0};
  return request(run, r);
}

Fault dosClose(void* self, FileHandle file) {
  DosRun& run = runOf(self);
  for (OpenName& slot : run.names) {
    if (slot.handle == file.value) slot.handle = kNoHandle;
  }
  Registers r{0x3E00, static_cast<std::uint16_t>(file.value), 0, 0, 0, 0};
  return request(run, r);
}

// Two names designate one file when they complete to the same name; DOS
// ignores letter case.
bool dosDesignatesFile(void* self, std::string_view name, FileHandle file) {
  DosRun& run = runOf(self);
  const OpenName* opened = nameOf(run, file.value);
  if (opened == nullptr) return false;
  char path[kPathCapacity];
  if (dosPath(run, name, path) != Fault::None) return false;
  return sameDosFile(path, opened->path);
}

// DOS keeps no identity of a file that a program may ask for, so the names
// the two were opened under are all there is to compare. That is enough
// here: DOS runs one program at a time, so no name changes hands between
// the name test and the open. What maps one file under two names (SUBST,
// JOIN, a network drive) is not seen.
bool dosSameFile(void* self, FileHandle a, FileHandle b) {
  const DosRun& run = runOf(self);
  const OpenName* first = nameOf(run, a.value);
  const OpenName* second = nameOf(run, b.value);
  return first != nullptr && second != nullptr && sameDosFile(first->path, second->path);
}

// What only DOS has, in the order of `DosServices`.

SystemVersion dosSystemVersion(void* self) { return runOf(self).version; }

void dosSetDeviceFailureHandler(void* self, DeviceFailureHandler handler) {
  DosRun& run = runOf(self);
  run.handler = handler;
  if (run.vectorInstalled) return;
  run.savedVector =
      run.calls.takeCriticalErrors(run.calls.self, versionAtLeast(run.version, kFailAnswerVersion));
  run.vectorInstalled = true;
}

void dosSwitchBreakCheckingOff(void* self) {
  DosRun& run = runOf(self);
  run.savedBreakChecking = static_cast<std::uint8_t>(callDos(run, 0x3300) >> 16);
  run.breakCheckingOff = true;
  callDos(run, 0x3301, 0);
}

// With the vector put back, the handler is never asked again.
void dosPutBack(void* self) {
  DosRun& run = runOf(self);
  if (run.breakCheckingOff) callDos(run, 0x3301, run.savedBreakChecking);
  if (run.vectorInstalled) run.calls.restoreCriticalVector(run.calls.self, run.savedVector);
  run.breakCheckingOff = false;
  run.vectorInstalled = false;
}

constexpr DosServices kDosServices{
    .systemVersion = dosSystemVersion,
    .setDeviceFailureHandler = dosSetDeviceFailureHandler,
    .switchBreakCheckingOff = dosSwitchBreakCheckingOff,
    .putBack = dosPutBack,
};

}  // namespace

void startDos(DosRun& run, const SystemCalls& calls) {
  run.calls = calls;
  const auto version = static_cast<std::uint16_t>(callDos(run, 0x3000));
  run.version = {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8)};
  run.handler = {nullptr, nullptr};
  run.vectorInstalled = false;
  run.breakCheckingOff = false;
  run.columns = static_cast<std::uint8_t>(kDefaultLineWidth);
  for (OpenName& slot : run.names) slot.handle = kNoHandle;
}

void endDos(DosRun& run, ExitStatus status) {
  // DOS 1 has no function 4Ch and keeps no exit code.
  if (run.version.major < 2) return run.calls.terminate(run.calls.self);
  callDos(run, static_cast<std::uint16_t>(0x4C00 | static_cast<std::uint8_t>(status)));
}

Platform dosPlatform(DosRun& run) {
  return Platform{
      .self = &run,
      .commandTail = dosCommandTail,
      .isConsole = dosIsConsole,
      .writeStandardOutput = dosWriteStandardOutput,
      .directConsoleOutput = dosDirectConsoleOutput,
      .flushKeyboardAndReadKey = dosFlushKeyboardAndReadKey,
      .consoleIsOwn = nullptr,  // a program always shares COMMAND.COM's console, which stays after it
      .screenColumns = dosScreenColumns,
      .cursorColumn = dosCursorColumn,
      .screenShow = dosScreenShow,
      .screenLineEnd = dosScreenLineEnd,
      .open = dosOpen,
      .create = dosCreate,
      .fileSize = dosFileSize,
      .readAt = dosReadAt,
      .write = dosWrite,
      .emptyFile = dosEmptyFile,
      .close = dosClose,
      .designatesFile = dosDesignatesFile,
      .sameFile = dosSameFile,
      .dos = &kDosServices,
  };
}

}  // namespace harpfold::dos
