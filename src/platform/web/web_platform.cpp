#include "platform/web/web_platform.h"

#include <cstring>

#include "helpers/name_rule.h"

// The ways out to the embedding script: bytes of standard output, the end
// of the run, which does not return (it throws in the script), and the
// bytes of the two files, which the script holds, each by its own name.
extern "C" __attribute__((import_module("harpfold"), import_name("console"))) void harpfoldConsole(
    const std::uint8_t* bytes, std::size_t length);
extern "C" __attribute__((import_module("harpfold"), import_name("end"))) void harpfoldEnd(
    std::uint32_t status);
extern "C" __attribute__((import_module("harpfold"), import_name("readInput"))) void harpfoldReadInput(
    std::uint8_t* into, std::size_t offset, std::size_t count);
extern "C" __attribute__((import_module("harpfold"), import_name("readOutput"))) void harpfoldReadOutput(
    std::uint8_t* into, std::size_t offset, std::size_t count);
extern "C" __attribute__((import_module("harpfold"), import_name("writeOutput"))) void harpfoldWrite(
    const std::uint8_t* bytes, std::size_t offset, std::size_t count);

namespace harpfold::web {
namespace {

// The one folder, as a completed name: a relative name starts there, and
// ".." leads to the root above it, which holds nothing but the folder.
constexpr std::string_view kFolder = "/dumps";
// The host's limits, so that a name is refused here as it is there: its
// PATH_MAX less the terminating NUL, the folder's own part added, and
// NAME_MAX.
constexpr NameRules kRules{NameSpace::Host, 4095 + kFolder.size() + 1, 255, '/'};
constexpr FileHandle kNoFile{-1};
constexpr std::uint8_t kNotEnded = 255;

Web& webOf(void* self) { return *static_cast<Web*>(self); }

struct Lookup {
  Fault fault;
  std::string_view completed;  // in web.lookup
  int file;                    // the file of that name, -1 for none
};

// Applies the file-name rule and finds the file in the one folder, as the
// host would: an exact match first, else one that differs in case only.
// Names are completed ("/dumps/song.syx").
Lookup lookUp(Web& web, std::string_view name) {
  const DriveSplit split = splitDrive(spellingAsTyped(web.typed, name));
  if (split.drive != 0) return {Fault::NoSuchDrive, {}, -1};
  const Resolution resolution = resolveFileName(split.rest, "/", kFolder.substr(1), kRules, web.lookup);
  if (resolution.verdict != NameVerdict::Resolved) return {Fault::BadFileName, {}, -1};
  const std::string_view completed = resolution.completed;
  const std::size_t lastSlash = completed.rfind('/');
  const std::string_view directory = completed.substr(0, lastSlash);
  // The root or the folder, which are no files; a name in the root, which
  // holds no file; a name in a folder that does not exist.
  if (completed == "/" || completed == kFolder) return {Fault::AccessDenied, completed, -1};
  if (directory.empty()) return {Fault::None, completed, -1};
  if (directory != kFolder) return {Fault::PathNotFound, completed, -1};

  int found = -1;
  for (int i = 0; i < 2; ++i) {
    const MemoryFile& file = web.files[i];
    if (!file.exists) continue;
    if (file.name == completed) return {Fault::None, completed, i};
    if (found < 0 && equalIgnoringCase(file.name, completed)) found = i;
  }
  return {Fault::None, completed, found};
}

OpenSlot* slotOf(Web& web, FileHandle file) {
  if (file.value < 0 || file.value >= static_cast<int>(std::size(web.slots))) return nullptr;
  OpenSlot& slot = web.slots[file.value];
  return slot.file < 0 ? nullptr : &slot;
}

OpenResult openSlot(Web& web, int file) {
  for (std::size_t i = 0; i < std::size(web.slots); ++i) {
    if (web.slots[i].file >= 0) continue;
    web.slots[i] = OpenSlot{file, 0};
    return {Fault::None, {static_cast<std::int32_t>(i)}};
  }
  return {Fault::AccessDenied, kNoFile};  // no free handle
}

// The script takes every byte it is sent.
std::size_t sendToConsole(void*, std::span<const std::uint8_t> bytes) {
  harpfoldConsole(bytes.data(), bytes.size());
  return bytes.size();
}

// The services, in the order of `Platform`.

std::string_view commandTail(void* self) { return webOf(self).commandTail; }

SystemVersion systemVersion(void*) { return {7, 0}; }  // never too old

void setDeviceFailureHandler(void*, DeviceFailureHandler) {}  // no drives, no critical errors

void resetDisks(void*) {}

bool breakChecking(void*) { return false; }

void setBreakChecking(void*, bool) {}  // nothing can interrupt a run

// The script's end throws, which leaves the run's frames behind as a trap
// would, without the cost of a trap's error; the script reads the status
// afterwards, and puts the memory and the stack pointer back before it
// calls into the instance again.
void endProcess(void* self, std::uint8_t status) {
  Web& web = webOf(self);
  flushOutput(web.output);
  web.status = status;
  harpfoldEnd(status);
  __builtin_trap();
}

bool isConsole(void*, StandardHandle) { return false; }  // both are redirections

void writeStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  putOutput(webOf(self).output, bytes);
}

// Nobody watches the console while the run lasts: no need to send at once.
void directConsoleOutput(void* self, std::uint8_t character) { putOutput(webOf(self).output, character); }

void flushKeyboardAndReadKey(void*) {}  // never asked for: the input is redirected

bool consoleIsOwn(void*) { return false; }  // the page, and the transcript on it, outlive the run

std::uint32_t screenColumns(void*) { return 80; }

std::uint32_t cursorColumn(void*) { return 1; }

void screenShow(void* self, std::uint8_t character) { putOutput(webOf(self).output, character); }

void screenLineEnd(void* self) {
  putOutput(webOf(self).output, 0x0D);
  putOutput(webOf(self).output, 0x0A);
}

OpenResult openFile(void* self, std::string_view name, Access) {
  Web& web = webOf(self);
  const Lookup found = lookUp(web, name);
  if (found.fault != Fault::None) return {found.fault, kNoFile};
  if (found.file < 0) return {Fault::NoSuchFile, kNoFile};
  return openSlot(web, found.file);
}

// A new output keeps the spelling the caller gave it.
OpenResult createFile(void* self, std::string_view name) {
  Web& web = webOf(self);
  const Lookup found = lookUp(web, name);
  if (found.fault != Fault::None) return {found.fault, kNoFile};
  MemoryFile& output = web.files[kOutputFile];
  if (found.file >= 0 || output.exists || found.completed.size() > web.outputName.size()) {
    return {Fault::AccessDenied, kNoFile};
  }
  std::memcpy(web.outputName.data(), found.completed.data(), found.completed.size());
  output.name = {web.outputName.data(), found.completed.size()};
  output.length = 0;
  output.exists = true;
  return openSlot(web, kOutputFile);
}

SizeResult fileSize(void* self, FileHandle file) {
  Web& web = webOf(self);
  const OpenSlot* slot = slotOf(web, file);
  if (slot == nullptr) return {Fault::AccessDenied, 0};
  return {Fault::None, web.files[slot->file].length};
}

TransferResult readAt(void* self, FileHandle file, std::uint64_t offset, std::span<std::uint8_t> into) {
  Web& web = webOf(self);
  const OpenSlot* slot = slotOf(web, file);
  if (slot == nullptr) return {Fault::AccessDenied, 0};
  const MemoryFile& source = web.files[slot->file];
  if (offset >= source.length) return {Fault::None, 0};
  const std::size_t left = source.length - static_cast<std::size_t>(offset);
  const std::size_t count = into.size() < left ? into.size() : left;
  (slot->file == kInputFile ? harpfoldReadInput : harpfoldReadOutput)(
      into.data(), static_cast<std::size_t>(offset), count);
  return {Fault::None, count};
}

TransferResult writeFile(void* self, FileHandle file, std::span<const std::uint8_t> bytes) {
  Web& web = webOf(self);
  OpenSlot* slot = slotOf(web, file);
  if (slot == nullptr) return {Fault::AccessDenied, 0};
  // The input is the caller's, and opened only to be read.
  if (slot->file != kOutputFile) return {Fault::AccessDenied, 0};
  MemoryFile& target = web.files[slot->file];
  const std::size_t room = slot->writeAt < target.capacity ? target.capacity - slot->writeAt : 0;
  const std::size_t count = bytes.size() < room ? bytes.size() : room;
  harpfoldWrite(bytes.data(), slot->writeAt, count);
  slot->writeAt += count;
  if (slot->writeAt > target.length) target.length = slot->writeAt;
  return {Fault::None, count};
}

Fault emptyFile(void* self, FileHandle file) {
  Web& web = webOf(self);
  OpenSlot* slot = slotOf(web, file);
  if (slot == nullptr) return Fault::AccessDenied;
  web.files[slot->file].length = 0;
  slot->writeAt = 0;
  return Fault::None;
}

Fault closeFile(void* self, FileHandle file) {
  OpenSlot* slot = slotOf(webOf(self), file);
  if (slot == nullptr) return Fault::AccessDenied;
  slot->file = -1;
  return Fault::None;
}

bool designatesFile(void* self, std::string_view name, FileHandle file) {
  Web& web = webOf(self);
  const OpenSlot* slot = slotOf(web, file);
  const Lookup found = lookUp(web, name);
  return slot != nullptr && found.fault == Fault::None && found.file == slot->file;
}

// The files are the page's own, so their slots tell.
bool sameFile(void* self, FileHandle a, FileHandle b) {
  Web& web = webOf(self);
  const OpenSlot* first = slotOf(web, a);
  const OpenSlot* second = slotOf(web, b);
  return first != nullptr && second != nullptr && first->file == second->file;
}

}  // namespace

void startWeb(Web& web, std::string_view tail, std::size_t inputLength, std::span<char> typedNames,
              std::span<char> lookup, std::span<char> inputName, std::span<char> outputName,
              std::size_t outputCapacity) {
  web.commandTail = tail;
  web.typed = harpfold::typedNames(tail, typedNames);
  web.lookup = lookup;
  web.outputName = outputName;
  web.files[kOutputFile] = MemoryFile{{}, 0, outputCapacity, false};
  web.files[kInputFile] = MemoryFile{{}, inputLength, inputLength, false};
  for (OpenSlot& slot : web.slots) slot.file = -1;
  web.output = makeOutputBuffer(sendToConsole, nullptr);
  web.status = kNotEnded;

  // The input lies in the folder under the name exactly as given, blanks
  // and all; a name that would not lie in the folder names no file there.
  const Lookup found = lookUp(web, tail);
  if (found.fault == Fault::None && found.completed.size() <= inputName.size()) {
    std::memcpy(inputName.data(), found.completed.data(), found.completed.size());
    web.files[kInputFile].name = {inputName.data(), found.completed.size()};
    web.files[kInputFile].exists = true;
  }
}

Platform webPlatform(Web& web) {
  return Platform{
      .self = &web,
      .commandTail = commandTail,
      .systemVersion = systemVersion,
      .setDeviceFailureHandler = setDeviceFailureHandler,
      .resetDisks = resetDisks,
      .breakChecking = breakChecking,
      .setBreakChecking = setBreakChecking,
      .endProcess = endProcess,
      .isConsole = isConsole,
      .writeStandardOutput = writeStandardOutput,
      .directConsoleOutput = directConsoleOutput,
      .flushKeyboardAndReadKey = flushKeyboardAndReadKey,
      .consoleIsOwn = consoleIsOwn,
      .screenColumns = screenColumns,
      .cursorColumn = cursorColumn,
      .screenShow = screenShow,
      .screenLineEnd = screenLineEnd,
      .open = openFile,
      .create = createFile,
      .fileSize = fileSize,
      .readAt = readAt,
      .write = writeFile,
      .emptyFile = emptyFile,
      .close = closeFile,
      .designatesFile = designatesFile,
      .sameFile = sameFile,
  };
}

}  // namespace harpfold::web
