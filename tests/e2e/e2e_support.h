// What the end-to-end tests need around the built program: scratch
// directories, a bounded run with captured output, a pseudo-terminal, and
// the program's own texts from the suites' shared expectations.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "expected.h"

namespace e2e {

// A directory under the system's temporary directory, removed with all it
// holds when the value goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One entry of a directory tree, as the tests write and compare it.
struct Node {
  enum class Kind { File, Directory, Symlink, Fifo, HardLink };
  std::string path;  // relative to the scratch directory
  Kind kind;
  std::string data;  // the content, or the link's target
  mode_t mode;
};

Node file(std::string path, std::string content, mode_t mode = 0644);
Node directory(std::string path);
Node symlink(std::string path, std::string target);
Node fifo(std::string path);
Node hardLink(std::string path, std::string existing);

// The whole content of a file.
std::string readFile(const std::string& path);

// Creates the nodes, in order, under `root`.
void makeTree(const std::string& root, const std::vector<Node>& nodes);

// Every entry under `root`, by relative path, as a readable description
// (kind, size and content or a digest of it); `describe` gives the same
// description of expected nodes. A hard link is described as a file.
std::map<std::string, std::string> snapshot(const std::string& root);
std::map<std::string, std::string> describe(const std::vector<Node>& nodes);

enum class Input { DevNull, Pipe };

struct RunOptions {
  std::vector<std::string> args{};
  std::string directory{};
  Input input = Input::DevNull;
  std::string stdoutFile{};     // when set, standard output goes to this file
  bool asUnprivileged = false;  // drop to uid/gid 65534 when run as root
  // Only to stop a hang: a run under load (the emulator suites beside it)
  // may take many times its usual milliseconds.
  std::chrono::milliseconds limit{20000};
  // Another program to run the program under (strace, say): its words,
  // then the program's path and arguments.
  std::vector<std::string> under{};
  // The program to run: harpfold (kProgram) unless told, or exl2syx (kExl2syx).
  const char* program = nullptr;
};

// Statuses of a run that never reached the program.
constexpr int kCannotDrop = 125;   // the drop to uid/gid 65534 was refused
constexpr int kCannotEnter = 126;  // the directory could not be entered

struct RunResult {
  int status;     // the exit status, or -signal
  bool timedOut;  // killed after the limit
  std::string out;
  std::string err;
};

// Runs the built program and waits for it, at most `limit`.
RunResult runProgram(const RunOptions& options);

// The program on a pseudo-terminal of `columns` columns in raw mode.
class PtyRun {
 public:
  struct Options {
    std::vector<std::string> args{};
    std::string directory{};
    unsigned short columns = 80;
    std::string typedBeforeStart{};  // in the terminal's input queue at start
    bool inputFromDevNull = false;   // standard input redirected
    // The terminal turns Ctrl-C and Ctrl-\ into signals, as a shell's
    // terminal does; otherwise it passes every byte (raw mode).
    bool signalKeys = false;
  };
  explicit PtyRun(const Options& options);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads until the output so far ends with `text` or the time is up; true
  // when it does.
  bool readUntilEndsWith(const std::string& text, std::chrono::milliseconds limit);
  // Waits for the end, reading all output; -1 when it did not end in time.
  int waitForExit(std::chrono::milliseconds limit);
  bool hasExited();
  void type(const std::string& keys);
  // Types `key` again and again until the program ends, at most `limit`:
  // a key typed between the prompt's output and the program's discarding
  // of the keys typed before it is lost. The status, or -1.
  int typeUntilExit(const std::string& key, std::chrono::milliseconds limit);
  const std::string& output() const { return output_; }

 private:
  bool readSome(std::chrono::milliseconds limit);
  int master_ = -1;
  pid_t child_ = -1;
  int status_ = -1;
  std::string output_;
};

// The program's texts, outcomes and files as every suite expects them,
// with the build's settings; here as the bytes of a pipe or a file.
namespace expected = harpfold::expected;
using expected::maskAddresses;
using harpfold::Fault;

// A tree of the shared cases as nodes.
std::vector<Node> nodes(const std::vector<expected::Entry>& entries);

// The addresses of the fatal reports in `out`, in order.
std::vector<std::string> addresses(const std::string& out);

// A SysEx dump of `length` bytes (at least 2): F0, data bytes, F7.
inline std::string dump(std::size_t length) { return expected::sysexDump<std::string>(length); }
// The EXL file the program makes from `data`.
inline std::string exl(const std::string& data) { return expected::exlFileFor(data); }

// Redirected outcomes, each line ended by CR LF.
using expected::redirected;
extern const std::string kBanner;
extern const std::string kNotFound;  // the not-found line and the beep
extern const std::string kVersionLine;
extern const std::string kSizeRefusalLines2To6;
inline std::string wouldOverwrite(const std::string& outputName) {
  return redirected(expected::wouldOverwrite(outputName));
}
// The fatal report with a masked address.
inline std::string report(const std::string& text) { return expected::reportLine(text, "XXXX:XXXX"); }
inline std::string report(harpfold::Fault fault) { return report(expected::reportTextFor(fault)); }
// "Now Making ", the name and `dots` dots from column 1 of an 80-column
// line under the fit rule, without the line end.
inline std::string makingLine(const std::string& outputName, std::size_t dots) {
  return redirected(expected::making(outputName, dots));
}
// The converted outcome for an output name and a dump length (80 columns).
inline std::string converted(const std::string& outputName, std::size_t length) {
  return redirected(expected::converted(outputName, length));
}

extern const char* const kProgram;
extern const char* const kExl2syx;

}  // namespace e2e
