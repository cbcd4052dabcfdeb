// The module's entry: the script reserves room for a name, writes it in,
// and runs the program once, which reads and writes the files' bytes
// through the script. The run ends by throwing out of the module (see endProcess); the script then reads the
// result and drops the instance.
#include <cstddef>
#include <cstdint>

#include "browser/module_memory.h"
#include "driver/run_sequence.h"
#include "exl/exl_header.h"
#include "platform/web/web_platform.h"

using harpfold::web::addressOf;
using harpfold::web::arenaBytes;
using harpfold::web::takeArena;

namespace {

constexpr std::size_t kHeaderSize = 18;
// The copy buffer: its pages are the only ones of the module's memory a
// copy touches, and each read and write of it is a call to the script.
constexpr std::size_t kCopySize = 4096;

// What the script reads once the run has ended; offsets are addresses in
// the module's memory.
struct RunResult {
  std::uint32_t status;  // 0, 1 or 2; 255 while the run has not ended
  std::uint32_t outputCreated;
  std::uint32_t outputLength;
  std::uint32_t outputName;  // the created file's name, without the folder
  std::uint32_t outputNameLength;
};

struct Layout {
  char* tail;                    // where the script writes the command tail
  std::uint32_t outputCapacity;  // the room the script makes for the output
  std::size_t tailLength;
  std::size_t inputLength;
};

// Constant-initialised: the linker runs any dynamic initialiser again at
// the start of every exported function.
constinit harpfold::web::WebRun web{};
constinit Layout layout{};
constinit RunResult result{};

std::size_t outputCapacity(std::size_t inputLength) {
  return kHeaderSize + (inputLength < harpfold::kMaxDataLength ? inputLength : harpfold::kMaxDataLength);
}

}  // namespace

// Makes room for a command tail of `tailLength` bytes, for a run on an
// input of `inputLength` bytes, and returns the layout, whose first two
// fields the script reads; null when the memory cannot grow that far.
extern "C" __attribute__((export_name("reserve"))) const Layout* reserve(std::size_t tailLength,
                                                                         std::size_t inputLength) {
  const std::size_t completed = harpfold::web::completedNameCapacity(tailLength);
  if (tailLength > SIZE_MAX / 4) return nullptr;
  const std::size_t wanted = arenaBytes(tailLength) + arenaBytes(harpfold::namesCapacityFor(tailLength)) +
                             3 * arenaBytes(completed) + arenaBytes(kCopySize);
  if (!harpfold::web::startArena(wanted)) return nullptr;
  layout = Layout{reinterpret_cast<char*>(takeArena(tailLength)),
                  static_cast<std::uint32_t>(outputCapacity(inputLength)), tailLength, inputLength};
  return &layout;
}

// Runs the program on what `reserve` made room for. Never returns: the
// run ends through the script's end, once `result` can tell its status.
extern "C" __attribute__((export_name("run"))) void run() {
  const std::size_t tailLength = layout.tailLength;
  const std::size_t completed = harpfold::web::completedNameCapacity(tailLength);
  char* names = reinterpret_cast<char*>(takeArena(harpfold::namesCapacityFor(tailLength)));
  char* lookup = reinterpret_cast<char*>(takeArena(completed));
  char* inputName = reinterpret_cast<char*>(takeArena(completed));
  char* outputName = reinterpret_cast<char*>(takeArena(completed));
  std::uint8_t* copy = takeArena(kCopySize);

  harpfold::web::startWeb(web, {layout.tail, tailLength}, layout.inputLength, {lookup, completed},
                          {inputName, completed}, {outputName, completed}, layout.outputCapacity);
  const harpfold::Platform platform = harpfold::web::webPlatform(web);
  harpfold::runHarpfold(platform, {{names, harpfold::namesCapacityFor(tailLength)}, {copy, kCopySize}});
}

// Where the result of the run lies.
extern "C" __attribute__((export_name("result"))) const RunResult* runResult() {
  const harpfold::web::MemoryFile& file = web.files[harpfold::web::kOutputFile];
  result.status = web.status;
  result.outputCreated = file.exists ? 1 : 0;
  result.outputLength = static_cast<std::uint32_t>(file.length);
  const std::size_t skip = file.name.empty() ? 0 : harpfold::web::kFolderPrefix;
  result.outputName = addressOf(file.name.data()) + static_cast<std::uint32_t>(skip);
  result.outputNameLength = static_cast<std::uint32_t>(file.name.size() - skip);
  return &result;
}
