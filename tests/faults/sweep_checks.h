// What every fault sweep runs and checks, whatever the system under the
// program: the paths a run can take, and the post-conditions of a run in
// which one call failed. The DOS sweep (over the simulated machine), the
// POSIX sweep and the Windows sweep (over the real layers, their system
// calls answered by a table of the test's) each turn their system's failing
// call into what these checks need to know of it: what its model says the
// fault must do, and where in the files it hit.
//
// Free of any test framework: the Windows sweep is a program of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace harpfold::sweep {

using Bytes = std::vector<std::uint8_t>;

// What the sweep must know of the program a path runs: harpfold turns
// song.syx into song.exl, exl2syx song.exl into song.syx.
struct Program {
  bool exl2syx;
  std::string_view inputName;   // as typed, lower case
  std::string_view outputName;  // the output beside it, as the run spells it
  std::string versionLine;
  std::string_view shownOutput;
  std::size_t prefix;  // the output's bytes before the data: the header, or none
  std::size_t dataAt;  // where the data begins in the input
  Bytes (*whole)(const Bytes& input);
};
extern const Program kHarpfold;
extern const Program kExl2syx;

// One way a run can go, before any fault, and the copy buffers it is swept with.
struct Path {
  const char* why;
  std::string typed;            // the command line after the program's name
  std::optional<Bytes> input;   // at the program's input, or at its output's when `typed` names it
  std::optional<Bytes> output;  // an existing output
  std::optional<std::uint64_t> freeBytes;
  bool onScreen;  // both standard handles the console; else both redirected to files
  int status;     // without a fault
  std::vector<std::size_t> buffers;
  const Program* program = &kHarpfold;
};
const std::vector<Path>& everyPath();

// The path of that description, for the cases built on one.
const Path& pathNamed(std::string_view why);

// True when the command line names the program's output itself.
bool outputIsInput(const Path& path);
// The file the path's input bytes are put at: the input's, or the output's.
std::string_view inputNameOf(const Path& path);

// One run as the sweep saw it.
struct Outcome {
  int status;
  std::string console;  // redirected, or the bytes the screen was sent
  std::optional<Bytes> input;
  std::optional<Bytes> output;
  std::string unclean;  // why the run did not end cleanly, one line each; empty when it did
};

// What the system's model says the failing call must do to the run.
enum class Expect : std::uint8_t {
  Report,            // a fatal report of the decided fault (or, after the first error, nothing new)
  ConsoleWriteLost,  // the same end, the console without the lost write's bytes
  Harmless,          // the same end and the same files: the layer copes, or cannot tell and need not
  NoKeyPrompt,       // a console taken for a redirection: the same end, the key prompt perhaps left out
  NotFound,          // the input's not-found refusal
  CannotStart,       // the program cannot run safely: status 2, nothing printed, no file touched
};

// Where the failing call hit, for the checks of the output.
struct Hit {
  enum class Where : std::uint8_t {
    Elsewhere,
    OutputWrite,  // a write of at least one byte to the output, at `offset` in it
    CopyRead,     // a read of the input while the output is open, at `offset` in the input
    Emptying,     // the emptying of the output
    Close,
  };
  Where where = Where::Elsewhere;
  std::uint64_t offset = 0;
  bool afterReport = false;  // the report had begun when the call failed
  // The run had created the output when the call failed: a file another
  // program may since hold, left as the create made it, empty.
  bool outputCreated = false;
};

bool isPrefixOf(const Bytes& part, const Bytes& whole);

// The run as a platform's `main` makes it between its start and its end:
// `program` on `platform`, with the room for the names a
// tail of `tailLength` needs and a copy buffer of `buffer` bytes.
ExitStatus runProgram(const Program& program, const Platform& platform, std::size_t tailLength,
                      std::size_t buffer);

// A file's bytes, none when it cannot be read; and a file made of `bytes`.
std::optional<Bytes> contentOf(const std::string& path);
void put(const std::string& path, const Bytes& bytes);
// One line for each entry of the folder `dir` other than the files `kept`.
std::string leftBehind(const std::string& dir, std::initializer_list<std::string> kept);

// A byte-wise copy prints the dot for byte 1000k just before it reads that
// byte: one that fails at byte p has printed p / 1000 dots.
inline std::size_t dotsBeforeByte(std::size_t p) { return p / 1000; }

// The fault-free run of `path`: "" when it ends as the path says, else why not.
std::string judgeBase(const Path& path, const Outcome& base);

// A run of `path` in which one call failed, against the same run without
// the fault (`base`): "" when it ends as `expect` and the post-conditions
// demand, else one line for each thing wrong. The post-conditions: no
// status 0 unless the fault could not matter; one report, naming the first
// error (`decided`), and a failure while cleaning up replaces nothing; the
// input unchanged and the run ended cleanly; the output and the dots a
// byte-at-a-time copy's: the output holds exactly the bytes stored before
// the failing request, the dots those printed before the byte that failed.
std::string judge(const Path& path, const Outcome& base, const Outcome& o, const Hit& hit, Expect expect,
                  Fault decided);

// One run of a path with the `n`th call of some kind failing some way, as
// the system under the program saw it and its model judges it.
struct Faulted {
  bool reached;  // the run made an `n`th such call
  bool fired;    // and it failed (a short count needs two bytes to move)
  Outcome outcome;
  Hit hit;
  Expect expect;
  Fault decided;
  std::string context;  // what else to show of the run on a mismatch
};

// One way a call can fail, and the run of the path with its `n`th failing.
struct Way {
  std::string label;  // "EIO at pread"
  std::function<Faulted(int n)> run;
};

// The sweep of one path with one copy buffer, `base` its run without a
// fault: each way failing the 1st, 2nd, 3rd ... call until the run makes
// no more of them, each run judged. Every mismatch goes to `mismatch`, with
// what it was; the first of a way stops that way. Returns the runs made.
std::size_t sweepWays(const Path& path, std::size_t buffer, const Outcome& base, const std::vector<Way>& ways,
                      const std::function<void(const std::string&)>& mismatch);

// A run of `path`'s program on its input, on a disk with room for `free`
// bytes of the output: "" when it ends as a byte-wise copy's would, else
// why not. When the whole output fits, converted; else "Disk full", the
// output exactly the bytes that fit and the dots those printed before the
// first byte that did not.
std::string judgeFilledDisk(const Path& path, std::uint64_t free, const Outcome& o);

}  // namespace harpfold::sweep
