// exl2syx on any bytes, as the EXL file SONG.EXL on the simulated DOS
// machine, against an oracle that knows the format: the run converts
// exactly when the bytes are a well-formed EXL file (the 16 fixed bytes,
// a length that is the size less 18, a dump from F0 to F7), and then the
// output is the dump; otherwise it refuses with the text for the first
// rule broken, and no output appears. Either way the input is unchanged
// and the console holds exactly the expected bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos_machine.h"
#include "expected.h"

namespace {

using namespace harpfold;
using namespace harpfold::sim;
namespace ex = harpfold::expected;

constexpr std::string_view kInput = "C:\\DUMPS\\SONG.EXL";
constexpr std::string_view kOutput = "C:\\DUMPS\\SONG.SYX";

[[noreturn]] void finding(const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "exl2syx fuzz: %s\n  got:  %s\n  want: %s\n", what, ex::escaped(got).c_str(),
               ex::escaped(want).c_str());
  std::abort();
}

// What the run must print for `file`, and the dump when it converts.
struct Expected {
  int status;
  ex::Printout printed;
  std::optional<Bytes> dump;
};

Expected oracle(const Bytes& file) {
  namespace x = ex::exl2syx;
  if (file.empty()) return {1, x::missing("SONG.EXL"), std::nullopt};
  bool fixed = file.size() >= 20;
  for (std::size_t i = 0; fixed && i < ex::kExlFixed.size(); ++i) fixed = file[i] == ex::kExlFixed[i];
  if (!fixed) return {1, x::notExl("SONG.EXL"), std::nullopt};
  const std::size_t stated = file[16] + 256u * file[17];
  if (stated != file.size() - 18)
    return {1, x::wrongLength("SONG.EXL", stated, file.size() - 18), std::nullopt};
  if (file[18] != 0xF0 || file.back() != 0xF7) return {1, x::notSysEx("SONG.EXL"), std::nullopt};
  return {0, x::converted("SONG.syx", stated), Bytes(file.begin() + 18, file.end())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the copy buffer's size, so that a dump is copied in
  // one request or in many; the rest is the file.
  if (size == 0) return 0;
  const std::size_t copyBytes = 19 + data[0] * 16u;
  const Bytes file(data + 1, data + size);

  DosMachine m;
  m.makeDirectory("C:\\DUMPS");
  m.setCurrentDirectory("C:\\DUMPS");
  m.putFile(kInput, file);
  m.setStandardOutput(Stream::File);
  m.setCommandTail(" song.exl\r");
  const RunResult r = run(m, copyBytes, runExl2syx);

  const Expected want = oracle(file);
  if (r.status != want.status) finding("status", std::to_string(r.status), std::to_string(want.status));
  const std::string console = ex::redirected(want.printed);
  if (r.output != console) finding("console", r.output, console);
  if (!r.problems.empty()) finding("machine problem", r.problems.front(), "none");
  if (m.fileContent(kInput) != file) finding("input", "changed", "unchanged");
  const std::optional<Bytes> made = m.fileContent(kOutput);
  if (made != want.dump) {
    finding("output", made ? std::string(made->begin(), made->end()) : "(none)",
            want.dump ? std::string(want.dump->begin(), want.dump->end()) : "(none)");
  }
  if (m.openFileCount() != 0) finding("open files", std::to_string(m.openFileCount()), "0");
  return 0;
}
