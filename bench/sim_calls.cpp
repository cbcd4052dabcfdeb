// Counts the DOS requests one conversion makes through the DOS layer on the
// simulated machine, for a range of dump sizes. Prints one row a size.
//
// usage: sim_calls BUFFER_BYTES SIZE...
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos_machine.h"
#include "expected.h"

using harpfold::sim::Bytes;
using harpfold::sim::DosMachine;
using harpfold::sim::Operation;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BUFFER_BYTES SIZE...\n", argv[0]);
    return 2;
  }
  const std::size_t buffer = std::strtoul(argv[1], nullptr, 10);
  std::printf("%8s %6s %6s %6s %6s %6s %6s %6s %8s %8s\n", "size", "cwd", "open", "create", "seek", "read",
              "write", "close", "stdout", "file+out");
  for (int i = 2; i < argc; ++i) {
    const std::size_t size = std::strtoul(argv[i], nullptr, 10);
    DosMachine machine;
    machine.makeDirectory("C:\\DUMPS");
    machine.setCurrentDirectory("C:\\DUMPS");
    machine.putFile("C:\\DUMPS\\SONG.SYX", harpfold::expected::sysexDump<Bytes>(size));
    machine.setCommandTail(" SONG.SYX\r");
    machine.setStandardOutput(harpfold::sim::Stream::File);
    const auto result = harpfold::sim::run(machine, buffer);
    const auto exl = machine.fileContent("C:\\DUMPS\\SONG.EXL");
    if (result.status != 0 || !exl || exl->size() != size + 18 || !result.problems.empty()) {
      std::fprintf(stderr, "size %zu: the conversion failed (status %d)\n", size, result.status);
      return 1;
    }
    const int out = machine.calls(Operation::WriteStandardOutput);
    std::printf("%8zu %6d %6d %6d %6d %6d %6d %6d %8d %8d\n", size,
                machine.calls(Operation::CurrentDirectory), machine.calls(Operation::Open),
                machine.calls(Operation::Create), machine.calls(Operation::Seek),
                machine.calls(Operation::Read), machine.calls(Operation::Write),
                machine.calls(Operation::Close), out, machine.fileCalls() + out);
  }
  return 0;
}
