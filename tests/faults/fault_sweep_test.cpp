// The fault sweep: every DOS function the program calls that can fail,
// failing with every DOS error and every critical error, on every path a
// run can take: fail the 1st, 2nd, 3rd ... call of one function until the
// run makes no more of them. The program runs over the real DOS layer, so
// the sweep reaches its error mapping, name completion and device-failure
// decisions as much as the core.
//
// After each run: no status 0 unless the fault could not matter (a lost
// console write, a name the layer could not compare, the output's open
// finding no file and creating it instead); one report, naming the first
// error, and a failure while cleaning up replaces nothing; the input is
// unchanged, nothing is left open, Ctrl-Break is put back; and the output
// and the dots are a byte-at-a-time copy's: the output holds exactly the
// bytes stored before the failing request, and the dots are those printed
// before the byte that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_support.h"

namespace harpfold::sim::test {
namespace {

// One kind of failure: a DOS error the function returns, or a problem the
// drive reports to the critical-error handler.
struct Kind {
  std::string label;
  std::optional<std::uint16_t> error;
  std::optional<DeviceFailure> critical;
};

// The fault the program must report for a kind at a function.
Fault decidedFor(const Kind& kind, Operation op) {
  return kind.critical ? decidedFault(*kind.critical) : faultForDosError(op, *kind.error);
}

std::vector<Kind> everyKind() {
  std::vector<Kind> kinds;
  for (const DosErrorRow& row : kDosErrors) kinds.push_back({dosErrorName(row.code), row.code, std::nullopt});
  for (const DriveProblemRow& row : kDriveProblems) {
    for (bool sharing : {false, true}) {
      const DeviceFailure failure{row.problem, sharing};
      kinds.push_back(
          {"critical " + std::string(row.name) + (sharing ? "+sharing" : ""), std::nullopt, failure});
    }
  }
  return kinds;
}

// What the sweep must know of the program a path runs: harpfold turns
// SONG.SYX into SONG.EXL, exl2syx SONG.EXL into SONG.SYX.
struct Program {
  sim::Program entry;
  std::string_view inputPath;
  std::string_view outputPath;
  std::string outputTail;  // the tail that names the output itself
  std::string versionLine;
  std::string_view shownOutput;
  std::size_t prefix;  // the output's bytes before the data: the header, or none
  std::size_t dataAt;  // where the data begins in the input
  Bytes (*whole)(const Bytes& input);
};

Bytes exlOf(const Bytes& input) { return exlFileFor(input); }
// The dump inside an EXL file; none in a file too short to hold one.
Bytes dumpIn(const Bytes& input) {
  return input.size() < 18 ? Bytes{} : Bytes(input.begin() + 18, input.end());
}

const Program kHarpfold{runHarpfold, kSongPath, kExlPath, tail("song.exl"), kVersionLine, "SONG.exl",
                        18,          0,         exlOf};
const Program kExl2syx{runExl2syx, kExlPath, kSongPath, tail("song.syx"), exl2syx::kVersionLine, "SONG.syx",
                       0,          18,       dumpIn};

// One way a run can go, before any fault, and the copy buffers it is swept with.
struct Path {
  const char* why;
  std::string tail;
  std::optional<Bytes> input;   // at the program's input, or at its output's when the tail names it
  std::optional<Bytes> output;  // an existing output
  std::optional<std::uint64_t> freeBytes;
  Stream console;
  int status;  // without a fault
  std::vector<std::size_t> buffers;
  const Program* program = &kHarpfold;
};

const std::vector<Path>& everyPath() {
  const std::vector<std::size_t> three = {19, 1000, 65553};
  auto cutShort = [](Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  static const std::vector<Path> paths = {
      {"converted into a new output",
       tail("song.syx"),
       sysexDump(2500),
       std::nullopt,
       std::nullopt,
       Stream::File,
       0,
       {19, 700, 1000, 4096, 65553}},
      {"converted over an existing output",
       tail("song.syx"),
       sysexDump(2500),
       Bytes(3000, 0x55),
       std::nullopt,
       Stream::File,
       0,
       {19, 1000, 4096, 65553}},
      {"the largest dump",
       tail("song.syx"),
       sysexDump(65535),
       std::nullopt,
       std::nullopt,
       Stream::File,
       0,
       {4096, 65553}},
      {"converted on the screen", tail("song.syx"), sysexDump(1200), std::nullopt, std::nullopt,
       Stream::Console, 0, three},
      {"the disk fills during the copy", tail("song.syx"), sysexDump(2500), std::nullopt, 1500, Stream::File,
       2, three},
      {"usage", "   \r", sysexDump(10), std::nullopt, std::nullopt, Stream::File, 1, three},
      {"not found", tail("gone.syx"), sysexDump(10), std::nullopt, std::nullopt, Stream::File, 1, three},
      {"an empty input", tail("song.syx"), Bytes{}, std::nullopt, std::nullopt, Stream::File, 1, three},
      {"not a SysEx dump", tail("song.syx"), Bytes{0x41, 0x42, 0xF7}, std::nullopt, std::nullopt,
       Stream::File, 1, three},
      {"too large", tail("song.syx"), sysexDump(65536), std::nullopt, std::nullopt, Stream::File, 1, three},
      {"the output is the input", tail("song.exl"), sysexDump(2500), std::nullopt, std::nullopt, Stream::File,
       1, three},

      // exl2syx's runs: SONG.EXL back into SONG.SYX.
      {"exl2syx: a dump back into a new output",
       tail("song.exl"),
       exlFileFor(sysexDump(2500)),
       std::nullopt,
       std::nullopt,
       Stream::File,
       0,
       {19, 700, 1000, 4096, 65553},
       &kExl2syx},
      {"exl2syx: over an existing output",
       tail("song.exl"),
       exlFileFor(sysexDump(2500)),
       Bytes(3000, 0x55),
       std::nullopt,
       Stream::File,
       0,
       {19, 1000, 65553},
       &kExl2syx},
      {"exl2syx: the largest dump",
       tail("song.exl"),
       exlFileFor(sysexDump(65535)),
       std::nullopt,
       std::nullopt,
       Stream::File,
       0,
       {4096, 65553},
       &kExl2syx},
      {"exl2syx: on the screen", tail("song.exl"), exlFileFor(sysexDump(1200)), std::nullopt, std::nullopt,
       Stream::Console, 0, three, &kExl2syx},
      {"exl2syx: the disk fills", tail("song.exl"), exlFileFor(sysexDump(2500)), std::nullopt, 1500,
       Stream::File, 2, three, &kExl2syx},
      {"exl2syx: usage", "   \r", std::nullopt, std::nullopt, std::nullopt, Stream::File, 1, three,
       &kExl2syx},
      {"exl2syx: not found", tail("gone.exl"), std::nullopt, std::nullopt, std::nullopt, Stream::File, 1,
       three, &kExl2syx},
      {"exl2syx: an empty input", tail("song.exl"), Bytes{}, std::nullopt, std::nullopt, Stream::File, 1,
       three, &kExl2syx},
      {"exl2syx: not an EXL file", tail("song.exl"), sysexDump(300), std::nullopt, std::nullopt, Stream::File,
       1, three, &kExl2syx},
      {"exl2syx: a length the file does not hold", tail("song.exl"), cutShort(exlFileFor(sysexDump(300))),
       std::nullopt, std::nullopt, Stream::File, 1, three, &kExl2syx},
      {"exl2syx: no SysEx dump inside", tail("song.exl"), exlFileFor(Bytes{0xF0, 0x01, 0x02}), std::nullopt,
       std::nullopt, Stream::File, 1, three, &kExl2syx},
      {"exl2syx: the output is the input", tail("song.syx"), exlFileFor(sysexDump(2500)), std::nullopt,
       std::nullopt, Stream::File, 1, three, &kExl2syx},
  };
  return paths;
}

struct Outcome {
  int status;
  std::string output;  // redirected, or what the screen was sent with its line ends as bytes
  std::optional<Bytes> input;
  std::optional<Bytes> exl;
  std::vector<std::string> problems;
  std::string unclean;  // why the run did not end cleanly, or nothing
  std::vector<FiredFault> fired;
  std::optional<Fault> firedFault;
  std::vector<std::string> events;
  std::string transcript;
  long injectedAt = -1;  // event index of the injection
  long reportAt = -1;    // event index where the report begins
};

bool outputIsInput(const Path& path) { return path.tail == path.program->outputTail; }

std::string_view inputPathOf(const Path& path) {
  return outputIsInput(path) ? path.program->outputPath : path.program->inputPath;
}

// How many runs the sweep made, to be told at its end.
std::size_t runCount = 0;

Outcome runPath(const Path& path, std::size_t buffer, const std::function<void(DosMachine&)>& arrange) {
  ++runCount;
  DosMachine m;
  m.makeDirectory("C:\\DUMPS");
  m.setCurrentDirectory("C:\\DUMPS");
  if (path.input) m.putFile(inputPathOf(path), *path.input);
  if (path.output) m.putFile(path.program->outputPath, *path.output);
  if (path.freeBytes) m.driveOptions('C').freeBytes = *path.freeBytes;
  m.setStandardOutput(path.console);
  m.setStandardInput(path.console);
  m.typeDuringWait("x");
  m.setCommandTail(path.tail);
  if (arrange) arrange(m);
  const RunResult r = run(m, buffer, path.program->entry);
  const auto clean = endedCleanly(m);
  Outcome o{r.status,
            r.output,
            m.fileContent(inputPathOf(path)),
            m.fileContent(path.program->outputPath),
            r.problems,
            clean ? std::string() : clean.message(),
            m.fired(),
            m.firedFault(),
            m.events(),
            m.transcript()};
  if (path.console == Stream::Console) {
    for (const std::string& e : m.events()) {
      if (e == "screenLineEnd") o.output += "\r\n";
      if (e.starts_with("screen:") || e.starts_with("direct:")) o.output += unescaped(e.substr(7));
    }
  }
  for (std::size_t i = 0; i < m.events().size(); ++i) {
    const std::string& e = m.events()[i];
    if (o.injectedAt < 0 && e.starts_with("INJECTED")) o.injectedAt = static_cast<long>(i);
    if (o.reportAt < 0 && e.starts_with("direct:\\r\\n")) o.reportAt = static_cast<long>(i);
  }
  return o;
}

bool isPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A byte-wise copy prints the dot for byte 1000k just before it reads that
// byte: one that fails at byte p has printed p / 1000 dots.
std::size_t dotsBeforeByte(std::size_t p) { return p / 1000; }

// The requests of the output's emptying: its seek to the start and the
// write of no bytes that cuts it there.
bool emptying(const FiredFault& f) {
  return (f.op == Operation::Seek && f.access == Access::WriteOnly) ||
         (f.op == Operation::Write && f.count == 0);
}

// Where a failure stops a byte-wise copy at input offset `f.offset`: its
// seek or its read, while the output is open.
bool copyReadAt(const FiredFault& f) {
  return (f.op == Operation::Read || f.op == Operation::Seek) && f.access == Access::ReadOnly && f.outputOpen;
}

// The output and the dots of a run reported after "Now Making ": those of a
// byte-at-a-time copy that failed where this one did.
void judgeCopy(const Path& path, const Outcome& o, const FiredFault& f, const std::string& before,
               const std::function<void(const std::string&)>& fail) {
  const Program& program = *path.program;
  const std::string versionLine = program.versionLine + "\r\n";
  if (!before.starts_with(versionLine)) {
    fail("printed before the report: " + escaped(before));
    return;
  }
  const std::string rest = before.substr(versionLine.size());
  // The dots are what follows the output name, whose own dot is not one.
  const auto dotsAndName = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.'));
  const std::size_t dots = dotsAndName > 0 ? dotsAndName - 1 : 0;
  const std::string making = makingLine(program.shownOutput, dots);
  const bool lineEnded = rest == making + "\r\n";
  if (rest != making && !lineEnded) {
    fail("printed before the report: " + escaped(before));
    return;
  }
  const Bytes whole = program.whole(*path.input);
  const std::size_t n = whole.size() - program.prefix;
  if (!o.exl) {
    fail("no output file after the version line");
  } else if (emptying(f)) {
    if (o.exl != path.output.value_or(Bytes{})) fail("the output changed although emptying it failed");
    if (dots != 0 || lineEnded) fail("dots or a line end before the output was emptied");
  } else {
    const std::size_t stored = o.exl->size();
    const std::size_t data = stored >= program.prefix ? stored - program.prefix : 0;
    if (!isPrefixOf(*o.exl, whole)) {
      fail("the output (" + std::to_string(stored) + " bytes) is not the start of the whole output");
    } else if (lineEnded) {
      if (stored != whole.size()) {
        fail("the progress line ended with only " + std::to_string(data) + " bytes stored");
      }
      if (dots != dotsBeforeByte(n)) fail(std::to_string(dots) + " dots after the whole copy");
      if (f.op != Operation::Close) fail("a failure after the copy that is no close");
    } else {
      if (data >= n) fail("every byte stored, yet the progress line was not ended");
      if (dots != dotsBeforeByte(data + 1)) {
        fail(std::to_string(dots) + " dots; a byte-wise copy failing at byte " + std::to_string(data + 1) +
             " prints " + std::to_string(dotsBeforeByte(data + 1)));
      }
    }
  }
}

// Checks one faulty run against the same run without the fault.
testing::AssertionResult judge(const Path& path, const Kind& kind, Operation op, int n, const Outcome& base,
                               const Outcome& o) {
  std::string why;
  auto fail = [&](const std::string& what) { why += "  " + what + "\n"; };
  const FiredFault& f = o.fired.front();
  const bool outputIsInput = ::harpfold::sim::test::outputIsInput(path);

  const Fault decided = decidedFor(kind, op);
  if (!o.problems.empty()) fail("the machine recorded: " + o.problems.front());
  if (o.status < 0 || o.status > 2) fail("no exit status of the program's");
  if (!o.unclean.empty()) fail("the run did not end cleanly:" + o.unclean);
  if (o.input != path.input) fail("the input changed");
  // The layer asks the core about a critical error on every request but a
  // console write, whose failure it ignores.
  if (kind.critical && op != Operation::WriteStandardOutput && o.firedFault != decided) {
    fail("the core decided " + std::string(o.firedFault ? faultName(*o.firedFault) : "nothing") + ", not " +
         std::string(faultName(decided)));
  }

  const bool consoleLost = op == Operation::WriteStandardOutput;
  // Every path names its input relative to the current directory, so the
  // second request for it is the name test's: failing, that test cannot
  // tell, and the open files are compared instead.
  const bool cannotTell = op == Operation::CurrentDirectory && n == 2;
  const bool outputCreated = op == Operation::Open && kind.error == 0x02 && f.call == 2;
  const std::vector<Report> reports = reportsIn(o.output);
  bool reportedHere = false;  // the report is this fault's

  if (consoleLost || cannotTell || outputCreated) {
    // Nothing the run depends on: the same end, the same files.
    if (o.status != base.status) {
      fail("status " + std::to_string(o.status) + ", without the fault " + std::to_string(base.status));
    }
    if (o.exl != base.exl) fail("the output differs from the run without the fault");
    if (consoleLost) {
      // The same bytes with one piece missing: the lost write's.
      std::size_t same = 0;
      while (same < o.output.size() && o.output[same] == base.output[same]) ++same;
      std::size_t tail = 0;
      while (tail < o.output.size() - same &&
             o.output[o.output.size() - 1 - tail] == base.output[base.output.size() - 1 - tail]) {
        ++tail;
      }
      if (o.output.size() > base.output.size() || same + tail != o.output.size()) {
        fail("a lost console write changed more than its own bytes");
      }
    }
    if (!consoleLost && o.output != base.output) fail("the console differs from the run without the fault");
  } else if (base.status == 2 &&
             ((o.reportAt >= 0 && o.injectedAt > o.reportAt) || f.op == Operation::Close)) {
    // After the first error: in a run that fails on its own, every close
    // comes after the failure (the full output's, before the report; the
    // rest at the program end). The first error stands.
    if (o.status != base.status || o.output != base.output) {
      fail("a failure while cleaning up after the report changed the end");
    }
    if (o.exl != base.exl) fail("a failure while cleaning up changed the output");
  } else if (o.status == 0) {
    fail("a fault that mattered, yet exit status 0");
  } else if (f.op == Operation::Close && base.status == 1 && o.status == 1) {
    // The refusal's own program end closing what is open: ignored.
    if (o.output != base.output) fail("a failed close at the program end changed the refusal's texts");
  } else if (f.op == Operation::Open && kind.error == 0x02 && f.call == 1) {
    if (o.status != 1) fail("an input DOS cannot find is not the not-found refusal");
  } else if (o.status != 2 || reports.empty()) {
    fail("status " + std::to_string(o.status) + " with no report");
  } else {
    reportedHere = true;
    if (reportMarks(o.output) != 1) fail(std::to_string(reportMarks(o.output)) + " reports, not 1");
    if (reports.front().text != reportTextFor(decided)) {
      fail("the report says \"" + reports.front().text + "\", the first error was " + reportTextFor(decided));
    }
  }

  // The output: as it was, or exactly the bytes stored before the failure.
  const Program& program = *path.program;
  if (!outputIsInput && path.input) {
    const Bytes whole = program.whole(*path.input);
    if (o.exl != path.output && o.exl != base.exl) {
      if (!o.exl || !isPrefixOf(*o.exl, whole)) {
        fail("the output is neither as it was nor the start of the EXL file");
      } else if (f.op == Operation::Write && f.access == Access::WriteOnly && f.count > 0 &&
                 o.exl->size() != f.offset) {
        fail("the output holds " + std::to_string(o.exl->size()) + " bytes; " + std::to_string(f.offset) +
             " were stored before the failed write");
      } else if (copyReadAt(f) && o.exl->size() != program.prefix + f.offset - program.dataAt) {
        fail("the " + std::string(operationName(f.op)) + " at input offset " + std::to_string(f.offset) +
             " failed with " + std::to_string(o.exl->size()) + " bytes stored; a byte-wise copy stores " +
             std::to_string(program.prefix + f.offset - program.dataAt));
      }
    }
  }
  if (reportedHere && !outputIsInput) {
    const std::string before = o.output.substr(0, reports.front().start);
    if (before.empty()) {
      // The failure came before the output was opened, or at its open.
      if (o.exl != path.output) fail("the output was touched before the version line was printed");
    } else {
      judgeCopy(path, o, f, before, fail);
    }
  }

  if (why.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path.why << ": " << kind.label << " at " << operationName(op) << " #"
                                     << n << " (to be reported as " << faultName(decided) << ")\n"
                                     << why << "without the fault: status " << base.status
                                     << "\ntranscript:\n"
                                     << o.transcript;
}

void inject(DosMachine& m, const Kind& kind, Operation op, int n) {
  kind.critical ? m.criticalOnCall(op, n, *kind.critical) : m.failCall(op, n, *kind.error);
}

void sweep(const Path& path, std::size_t buffer) {
  const Outcome base = runPath(path, buffer, {});
  ASSERT_TRUE(base.problems.empty() && base.unclean.empty()) << path.why << "\n" << base.transcript;
  ASSERT_EQ(base.status, path.status) << path.why << "\n" << base.transcript;
  if (path.status == 0) {
    ASSERT_EQ(base.exl, path.program->whole(*path.input)) << path.why;
  }
  for (const Kind& kind : everyKind()) {
    for (Operation op : kEveryOperation) {
      // A machine that calls an existing output missing, so that the
      // program must create what is there, cannot be guarded against.
      const bool outputLie = kind.error == 0x02 && op == Operation::Open && path.output;
      for (int n = 1;; ++n) {
        if (outputLie && n == 2) continue;
        const Outcome o = runPath(path, buffer, [&](DosMachine& m) { inject(m, kind, op, n); });
        if (o.fired.empty()) break;
        const auto verdict = judge(path, kind, op, n, base, o);
        EXPECT_TRUE(verdict);
        if (!verdict || n > 400) break;  // the first mismatch says it; the rest repeat it
      }
    }
  }
}

TEST(FaultSweep, EveryRequestOnEveryPathWithEveryKindOfFault) {
  const std::size_t before = runCount;
  for (const Path& path : everyPath()) {
    for (std::size_t buffer : path.buffers) {
      SCOPED_TRACE(std::string(path.why) + ", copy buffer " + std::to_string(buffer));
      sweep(path, buffer);
    }
  }
  std::printf("the sweep made %zu runs\n", runCount - before);
}

// The report comes after the first error; what fails after it (closing the
// files, the key prompt's program end) changes nothing the user sees.
TEST(FaultSweep, AFailureDuringTheReportReplacesNothing) {
  const Path& full = everyPath()[4];
  ASSERT_EQ(full.freeBytes, 1500u);
  struct Case {
    const char* why;
    Operation op;
    int n;
  };
  const Case cases[] = {
      {"the full output's own close before the report", Operation::Close, 1},
      {"the input's close at the program end", Operation::Close, 2},
  };
  const Outcome base = runPath(full, 4096, {});
  ASSERT_EQ(reportsIn(base.output).size(), 1u) << base.transcript;
  ASSERT_EQ(reportsIn(base.output).front().text, reportTextFor(Fault::DiskFull)) << base.transcript;
  for (const Case& c : cases) {
    for (const Kind& kind : everyKind()) {
      const Outcome o = runPath(full, 4096, [&](DosMachine& m) { inject(m, kind, c.op, c.n); });
      ASSERT_FALSE(o.fired.empty()) << c.why;
      EXPECT_EQ(o.status, 2) << c.why << ", " << kind.label << "\n" << o.transcript;
      EXPECT_EQ(o.output, base.output) << c.why << ", " << kind.label;
      EXPECT_EQ(o.exl, base.exl) << c.why << ", " << kind.label;
      EXPECT_EQ(o.unclean, "") << c.why << ", " << kind.label;
    }
  }
}

// The disk fills at every byte of the output in turn.
TEST(FaultSweep, TheDiskFillingAtEveryByte) {
  const Bytes dump = sysexDump(2500);
  const Bytes whole = exlFileFor(dump);
  for (std::size_t buffer : {19u, 1000u, 4096u}) {
    for (std::size_t free = 0; free <= whole.size(); ++free) {
      SCOPED_TRACE("copy buffer " + std::to_string(buffer) + ", " + std::to_string(free) + " bytes free");
      DosMachine m;
      setUpSong(m, dump);
      m.driveOptions('C').freeBytes = free;
      const RunResult r = run(m, buffer);
      const Bytes stored(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(free));
      bool ok = m.fileContent(kExlPath) == stored && endedCleanly(m);
      if (free == whole.size()) {
        EXPECT_EQ(r.status, 0) << m.transcript();
        EXPECT_TRUE(ok) << m.transcript();
        continue;
      }
      const std::size_t data = free >= 18 ? free - 18 : 0;
      const std::string expected = kVersionLine + "\r\n" + makingLine("SONG.exl", dotsBeforeByte(data + 1));
      const auto report = splitReport(r.output);
      ok = ok && r.status == 2 && report && report->text == reportTextFor(Fault::DiskFull) &&
           report->before == expected;
      const long close = firstEvent(m, "close 6");
      ok = ok && close >= 0 && close < firstEvent(m, "direct:");
      EXPECT_TRUE(ok) << "the output must hold exactly the " << free
                      << " bytes that fit, closed before the report with its dots\n"
                      << m.transcript();
      if (!ok) break;
    }
  }
}

TEST(FaultSweep, NoSuchFileFromEachOpen) {
  const Bytes dump = sysexDump(2500);
  struct Case {
    int open;
    int status;
    std::string output;
    const char* why;
  };
  const Case cases[] = {
      {1, 1, redirected(notFound()), "the input's open: the ordinary not-found outcome"},
      {2, 0, redirected(converted("SONG.exl", dump.size())), "the output's open: it is created"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, dump);
    m.failCall(Operation::Open, c.open, 0x02);
    const RunResult r = run(m);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.output, c.output) << c.why;
    EXPECT_EQ(m.fileContent(kSongPath), dump) << c.why;
    EXPECT_EQ(m.fileExists(kExlPath), c.status == 0) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// Another program changes the input while it is read: a shorter file is a
// failed read, never a short output reported as converted.
TEST(FaultSweep, AnInputThatChangesWhileItIsRead) {
  const Bytes dump = sysexDump(2500);
  const Bytes whole = exlFileFor(dump);
  auto cut = [&](std::size_t size) {
    return Bytes(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(size));
  };
  Bytes longer = dump;
  longer.insert(longer.end(), 700, 0x11);
  struct Case {
    const char* why;
    int read;  // before this read
    Bytes content;
    std::size_t buffer;
    int status;
    std::optional<std::size_t> stored;  // output bytes afterwards; none when no output was made
  };
  const Case cases[] = {
      {"gone empty before the last byte's check", 2, {}, 4096, 2, std::nullopt},
      {"cut before the copy", 3, cut(1500), 4096, 2, 18 + 1500},
      {"cut during a copy of 1000-byte pieces", 4, cut(1500), 1018, 2, 18 + 1500},
      {"cut at a piece's end", 4, cut(1000), 1018, 2, 18 + 1000},
      {"grown before the copy: only the N bytes taken", 3, longer, 4096, 0, whole.size()},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, dump);
    m.beforeCall(Operation::Read, c.read,
                 [&](DosMachine& machine) { machine.replaceContent(kSongPath, c.content); });
    const RunResult r = run(m, c.buffer);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(m.openFileCount(), 0u) << c.why;
    EXPECT_TRUE(r.problems.empty()) << c.why;
    if (c.status == 2) {
      const auto report = splitReport(r.output);
      EXPECT_TRUE(report && report->text == reportTextFor(Fault::AccessDenied)) << c.why << "\n" << r.output;
    }
    const auto exl = m.fileContent(kExlPath);
    EXPECT_EQ(exl.has_value(), c.stored.has_value()) << c.why << "\n" << m.transcript();
    if (!exl || !c.stored) continue;
    EXPECT_EQ(exl->size(), *c.stored) << c.why << "\n" << m.transcript();
    EXPECT_TRUE(isPrefixOf(*exl, whole)) << c.why;
  }
}

}  // namespace
}  // namespace harpfold::sim::test
