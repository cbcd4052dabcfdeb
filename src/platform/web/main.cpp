// The module's entry: the script reserves room for a file and a name,
// writes them in, and runs the program once. The run ends by throwing out
// of the module (see endProcess); the script then reads the result and
// drops the instance.
#include <cstddef>
#include <cstdint>

#include "driver/names.h"
#include "driver/run_sequence.h"
#include "platform/web/module_memory.h"
#include "platform/web/web_platform.h"
#include "runtime/tunables.h"

using harpfold::web::addressOf;
using harpfold::web::arenaBytes;
using harpfold::web::takeArena;

namespace {

constexpr std::size_t kHeaderSize = 18;

// What the script reads once the run has ended; offsets are addresses in
// the module's memory.
struct RunResult {
  std::uint32_t status;  // 0, 1 or 2; 255 while the run has not ended
  std::uint32_t outputCreated;
  std::uint32_t outputBytes;
  std::uint32_t outputLength;
  std::uint32_t outputName;  // the created file's name, without the folder
  std::uint32_t outputNameLength;
};

// The input lies right after room for the header, and the copy buffer and
// the output file both start at that room: the core reads the input into
// the buffer where it already lies and writes the buffer to the output
// where it already lies, so a conversion moves no byte and touches no page
// of a fresh instance's memory beyond the input's own (each page costs a
// fault when first touched). Writing the output cannot change the input:
// each of its bytes goes where the same byte of the input is.
struct Layout {
  char* tail;  // these two the script reads
  std::uint8_t* input;
  std::size_t tailLength;
  std::size_t inputLength;
  std::uint8_t* copy;  // also the output file's bytes
};

// Constant-initialised: the linker runs any dynamic initialiser again at
// the start of every exported function.
constinit harpfold::web::Web web{};
constinit Layout layout{};
constinit RunResult result{};

std::size_t outputCapacity(std::size_t inputLength) {
  if (inputLength == 0) return kHeaderSize + 1;
  return kHeaderSize + (inputLength < harpfold::kMaxDataLength ? inputLength : harpfold::kMaxDataLength);
}

}  // namespace

// Makes room for a command tail of `tailLength` bytes and an input of
// `inputLength` bytes, and returns where the two go (the layout's first two
// fields); null when the memory cannot grow that far.
extern "C" __attribute__((export_name("reserve"))) const Layout* reserve(std::size_t tailLength,
                                                                         std::size_t inputLength) {
  const std::size_t completed = harpfold::web::completedNameCapacity(tailLength);
  if (tailLength > SIZE_MAX / 4 || inputLength > SIZE_MAX / 2) return nullptr;
  // The copy buffer holds at least the header and one byte.
  const std::size_t inputRoom = inputLength > 0 ? inputLength : 1;
  const std::size_t wanted = arenaBytes(kHeaderSize + inputRoom + tailLength) +
                             2 * arenaBytes(harpfold::namesCapacityFor(tailLength)) +
                             3 * arenaBytes(completed);
  if (!harpfold::web::startArena(wanted)) return nullptr;
  std::uint8_t* copy = takeArena(kHeaderSize + inputRoom + tailLength);
  std::uint8_t* input = copy + kHeaderSize;
  layout = Layout{reinterpret_cast<char*>(input + inputRoom), input, tailLength, inputLength, copy};
  return &layout;
}

// Runs the program on what `reserve` made room for. Never returns: the
// run ends through the script's end, once `result` can tell its status.
extern "C" __attribute__((export_name("run"))) void run() {
  const std::size_t tailLength = layout.tailLength;
  const std::size_t completed = harpfold::web::completedNameCapacity(tailLength);
  char* names = reinterpret_cast<char*>(takeArena(harpfold::namesCapacityFor(tailLength)));
  char* typed = reinterpret_cast<char*>(takeArena(harpfold::namesCapacityFor(tailLength)));
  char* lookup = reinterpret_cast<char*>(takeArena(completed));
  char* inputName = reinterpret_cast<char*>(takeArena(completed));
  char* outputName = reinterpret_cast<char*>(takeArena(completed));
  // Room for the whole file: the core's copy is then one read and one write.
  const std::span<std::uint8_t> copy{layout.copy, outputCapacity(layout.inputLength)};

  harpfold::web::startWeb(web, {layout.tail, tailLength}, {layout.input, layout.inputLength},
                          {typed, harpfold::namesCapacityFor(tailLength)}, {lookup, completed},
                          {inputName, completed}, {outputName, completed}, copy);
  const harpfold::Platform platform = harpfold::web::webPlatform(web);
  harpfold::runHarpfold(platform, {{names, harpfold::namesCapacityFor(tailLength)}, copy});
}

// Where the result of the run lies.
extern "C" __attribute__((export_name("result"))) const RunResult* runResult() {
  const harpfold::web::MemoryFile& file = web.files[harpfold::web::kOutputFile];
  result.status = web.status;
  result.outputCreated = file.exists ? 1 : 0;
  result.outputBytes = addressOf(file.bytes);
  result.outputLength = static_cast<std::uint32_t>(file.length);
  const std::size_t skip = file.name.empty() ? 0 : harpfold::web::kFolderPrefix;
  result.outputName = addressOf(file.name.data()) + static_cast<std::uint32_t>(skip);
  result.outputNameLength = static_cast<std::uint32_t>(file.name.size() - skip);
  return &result;
}
