// The host's entry: the arguments become the command tail, and the run
// gets its storage and the host's services.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/run_sequence.h"
#include "exl/exl_header.h"
#include "platform/posix/posix_platform.h"

// The program this entry starts: harpfold, or exl2syx (HARPFOLD_PROGRAM=runExl2syx).
#ifndef HARPFOLD_PROGRAM
#define HARPFOLD_PROGRAM runHarpfold
#endif

namespace {

std::uint8_t copyBuffer[harpfold::kWholeExlSize];
// The tail and the names of any ordinary command line fit here; only a
// longer one costs an allocation.
char storage[16 * 1024];
harpfold::posix::PosixRun posixRun;

}  // namespace

int main(int argc, char** argv) {
  // The shell has split the command line; the blanks go back in, one each.
  std::size_t tailLength = 0;
  for (int i = 1; i < argc; ++i) tailLength += std::strlen(argv[i]) + (i > 1 ? 1 : 0);
  const std::size_t namesLength = harpfold::namesCapacityFor(tailLength);
  const std::size_t needed = tailLength + namesLength;
  char* memory = needed <= sizeof storage ? storage : static_cast<char*>(std::malloc(needed));
  if (memory == nullptr) _exit(static_cast<int>(harpfold::ExitStatus::Fatal));

  std::size_t at = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) memory[at++] = ' ';
    const std::size_t length = std::strlen(argv[i]);
    std::memcpy(memory + at, argv[i], length);
    at += length;
  }

  if (!harpfold::posix::startPosix(posixRun, {memory, tailLength}, harpfold::posix::kSystemCalls))
    _exit(static_cast<int>(harpfold::ExitStatus::Fatal));
  const harpfold::Platform platform = harpfold::posix::posixPlatform(posixRun);
  const harpfold::RunEnd end =
      harpfold::HARPFOLD_PROGRAM(platform, {{memory + tailLength, namesLength}, copyBuffer});
  const harpfold::ExitStatus status = harpfold::endRun(platform, end);
  harpfold::posix::endPosix(posixRun);
  // The C library holds nothing to flush: the layer wrote for itself.
  _exit(static_cast<int>(status));
}
